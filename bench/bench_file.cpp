// The file class: 16-byte buffered writes and reads against WriteFile/ReadFile per 16 bytes and
// in 64 KB blocks, CopyFrom against CopyFileW, and the memory file's appends against the
// framework's fixed-step memory file and std::vector.
#include "harness.h"

#include "support/support.h"

#include <string>
#include <vector>

namespace {

constexpr UINT kSmall = 16;
// Also the size of g_bytes, so any single write up to kBlock reads only from that string.
constexpr UINT kBlock = 0x10000;
constexpr UINT kStreamBytes = 4 * 1024 * 1024;
constexpr UINT kCopyBytes = 64 * 1024 * 1024;
constexpr UINT kMemoryBytes = 64 * 1024 * 1024;

const std::wstring g_written = hxbench::TempPath(L"hx_bench_file_written.bin");
const std::wstring g_source = hxbench::TempPath(L"hx_bench_file_source.bin");
const std::wstring g_copy = hxbench::TempPath(L"hx_bench_file_copy.bin");
// One block of 'b' bytes, the source of every write in this file.
const std::string g_bytes(kBlock, 'b');

// The source file (64 MB) is written once and, with the others, removed at exit.
struct Files {
    // Writes the 64 MB source as 1024 blocks of 64 KB; within one file statics initialise in
    // order, so the paths above are already set.
    Files()
    {
        HxHandle file(CreateFileW(g_source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written;
        for (UINT done = 0; done < kCopyBytes; done += kBlock)
            WriteFile(file.get(), g_bytes.data(), kBlock, &written, nullptr);
    }
    ~Files()
    {
        DeleteFileW(g_written.c_str());
        DeleteFileW(g_source.c_str());
        DeleteFileW(g_copy.c_str());
    }
} g_files;

// Opens without sharing, so no other handle can use the file while this one is open.
HANDLE Create(const std::wstring& path, DWORD access, DWORD disposition)
{
    return CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void HxWrites()
{
    HxFile file(2);
    file.Open(g_written.c_str(), CFile::modeCreate | CFile::modeWrite);
    // 4 MB in 16-byte pieces is 262144 calls to Write.
    for (UINT done = 0; done < kStreamBytes; done += kSmall)
        file.Write(g_bytes.data(), kSmall);
    file.Close();
}

// With 16-byte pieces this makes 262144 WriteFile calls; with 64 KB pieces it makes 64.
void RawWrites(UINT piece)
{
    HxHandle file(Create(g_written, GENERIC_WRITE, CREATE_ALWAYS));
    DWORD written;
    for (UINT done = 0; done < kStreamBytes; done += piece)
        WriteFile(file.get(), g_bytes.data(), piece, &written, nullptr);
}

void HxReads()
{
    HxFile file(2);
    // Reads only the first 4 MB of the 64 MB source.
    file.Open(g_source.c_str(), CFile::modeRead);
    char piece[kSmall];
    for (UINT done = 0; done < kStreamBytes; done += kSmall)
        file.Read(piece, kSmall);
}

void RawReads(UINT size)
{
    HxHandle file(Create(g_source, GENERIC_READ, OPEN_EXISTING));
    std::string piece(size, '\0');
    DWORD read;
    // The byte count read is ignored; the loop always makes kStreamBytes / size calls.
    for (UINT done = 0; done < kStreamBytes; done += size)
        ReadFile(file.get(), &piece[0], size, &read, nullptr);
}

HX_BENCH("HxFile buffered 16-byte writes, 4 MB | WriteFile 16 B", 1, HxWrites, [] { RawWrites(kSmall); });
HX_BENCH("HxFile buffered 16-byte writes, 4 MB | WriteFile 64 KB", 1, HxWrites, [] { RawWrites(kBlock); });
HX_BENCH("HxFile buffered 16-byte reads, 4 MB | ReadFile 16 B", 1, HxReads, [] { RawReads(kSmall); });
HX_BENCH("HxFile buffered 16-byte reads, 4 MB | ReadFile 64 KB", 1, HxReads, [] { RawReads(kBlock); });

void HxCopy()
{
    HxFile source;
    HxFile target;
    source.Open(g_source.c_str(), CFile::modeRead);
    target.Open(g_copy.c_str(), CFile::modeCreate | CFile::modeWrite);
    // The target is created anew each round, and the raw side's CopyFileW with FALSE also
    // overwrites, so both write the full 64 MB each time.
    target.CopyFrom(&source);
}

HX_BENCH("HxFile::CopyFrom 64 MB | CopyFileW", 1, HxCopy,
         [] { CopyFileW(g_source.c_str(), g_copy.c_str(), FALSE); });

// Takes a CFile reference, so both memory files go through the same virtual Write: 16 MB makes
// 1048576 calls.
void Appends(CFile& file, UINT total)
{
    for (UINT done = 0; done < total; done += kSmall)
        file.Write(g_bytes.data(), kSmall);
}

void HxMemoryAppends(UINT total)
{
    HxMemFile file(TRUE);
    Appends(file, total);
}

// The fixed step copies the whole block again every 1024 bytes: 64 MB takes over half a minute a
// round here, so this pair compares 16 MB.
HX_BENCH("HxMemFile 16-byte appends, 16 MB | CMemFile step 1024", 1, [] { HxMemoryAppends(kMemoryBytes / 4); },
         [] {
             CMemFile file(1024);
             Appends(file, kMemoryBytes / 4);
         });

// The baseline vector grows geometrically and is appended to in the same 16-byte pieces.
HX_BENCH("HxMemFile 16-byte appends, 64 MB | std::vector insert", 1, [] { HxMemoryAppends(kMemoryBytes); }, [] {
    std::vector<unsigned char> bytes;
    for (UINT done = 0; done < kMemoryBytes; done += kSmall)
        bytes.insert(bytes.end(), g_bytes.begin(), g_bytes.begin() + kSmall);
});

}  // namespace

HX_BENCH_MAIN()
