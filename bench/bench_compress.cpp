// Stream compression: 64 MiB, half text and half random bytes, from one memory file into another
// at the default level, against zlib's compress2 at the same level on the same bytes into a
// buffer of the same size.
#include "harness.h"

#include "support/compress.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kBytes = 64u << 20;

std::vector<BYTE> MixedBytes()
{
    std::vector<BYTE> bytes;
    bytes.reserve(kBytes);
    const std::string line = "2024/07/05 09:03:07  設定ファイルを保存しました: C:\\Users\\hx\\設定.ini (4096 bytes)\r\n";
    while (bytes.size() < kBytes / 2)
        bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(kBytes / 2);
    std::mt19937 random(1);
    while (bytes.size() < kBytes)
        bytes.push_back(static_cast<BYTE>(random()));
    return bytes;
}

std::vector<BYTE> g_source = MixedBytes();
std::vector<BYTE> g_target(compressBound(kBytes));

void Library()
{
    CMemFile source(g_source.data(), static_cast<UINT>(g_source.size()));
    CMemFile target(g_target.data(), static_cast<UINT>(g_target.size()));
    HxCompressFile(&target, &source, nullptr);
}

void Raw()
{
    uLongf size = static_cast<uLongf>(g_target.size());
    compress2(g_target.data(), &size, g_source.data(), static_cast<uLong>(g_source.size()), Z_DEFAULT_COMPRESSION);
}

}  // namespace

HX_BENCH("HxCompressFile, 64 MiB memory to memory", 1, Library, Raw);

HX_BENCH_MAIN()
