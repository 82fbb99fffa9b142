// The readers asked when needed: the BIOS serial number through WMI, the adapters' addresses
// through the IP helper.
#include "support/machine.h"
#include "support/internal/biosserial.h"
#include "support/internal/retry.h"
#include "support/scoped.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ole2.h>
#include <wbemidl.h>

#include <cwchar>

namespace {

struct BstrTraits {
    using type = BSTR;
    static type invalid() noexcept { return nullptr; }
    static void close(type s) noexcept { SysFreeString(s); }
};
using Bstr = HxScopedHandle<BstrTraits>;

struct SafeArrayTraits {
    using type = SAFEARRAY*;
    static type invalid() noexcept { return nullptr; }
    static void close(type a) noexcept { SafeArrayDestroy(a); }
};
using SafeArray = HxScopedHandle<SafeArrayTraits>;

// The reader's state for the run: 0 before the first read, 1 once a serial number is kept,
// -1 when the read failed or found none. Written only by HxReadBiosSerialNumber.
int g_BiosSerialState = 0;

// GetNames: every property's name, the system's own included.
constexpr long kAllPropertyNames = WBEM_FLAG_ALWAYS | WBEM_MASK_CONDITION_ORIGIN;

// COM may not be initialised on the calling thread: then the first try gives nothing, and the
// thread gets COM (for good) before the second.
template <class Make>
auto WithComOnSecondTry(Make make) -> decltype(make())
{
    auto made = make();
    if (!made) {
        CoInitialize(nullptr);
        made = make();
    }
    return made;
}

HxComPtr<IWbemLocator> CreateLocator()
{
    HxComPtr<IWbemLocator> locator;
    CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.put_void());
    return locator;
}

HxComPtr<IWbemServices> Connect(IWbemLocator* locator)
{
    const Bstr space(SysAllocString(L"ROOT\\CIMV2"));
    HxComPtr<IWbemServices> services;
    locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr,
                           nullptr, services.put());
    return services;
}

HxComPtr<IEnumWbemClassObject> QueryBios(IWbemServices* services)
{
    const Bstr language(SysAllocString(L"WQL"));
    const Bstr query(SysAllocString(L"SELECT * from Win32_BIOS"));
    HxComPtr<IEnumWbemClassObject> results;
    const HRESULT hr = services->ExecQuery(language.get(), query.get(),
                                           WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, results.put());
    if (FAILED(hr))
        results.reset();
    return results;
}

// The results of the BIOS query; none when a step before it fails.
HxComPtr<IEnumWbemClassObject> RunBiosQuery()
{
    const HxComPtr<IWbemLocator> locator = WithComOnSecondTry(CreateLocator);
    if (!locator)
        return {};
    const HxComPtr<IWbemServices> services = WithComOnSecondTry([&] { return Connect(locator.get()); });
    if (!services)
        return {};
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return {};
    return QueryBios(services.get());
}

// The named property's string value when it reads with exactly S_OK. Every value a read fills is
// cleared, also one that came with another success code and is not taken.
bool ReadSerialProperty(IWbemClassObject* object, BSTR name, CString* serial)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = object->Get(name, 0, &value, nullptr, nullptr);
    if (FAILED(hr))
        return false;
    const HxScopeExit clear([&] { VariantClear(&value); });
    const bool isSerial = hr == S_OK && name && wcscmp(name, L"SerialNumber") == 0 && value.vt == VT_BSTR;
    if (isSerial)
        *serial = value.bstrVal;
    return isSerial;
}

bool ScanObject(IWbemClassObject* object, SAFEARRAY* names, CString* serial)
{
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(names, 1, &lower)) || FAILED(SafeArrayGetUBound(names, 1, &upper)))
        return false;
    bool found = false;
    for (LONG i = lower; i <= upper; ++i) {
        Bstr name;
        if (FAILED(SafeArrayGetElement(names, &i, name.put())))
            continue;
        found |= ReadSerialProperty(object, name.get(), serial);
    }
    return found;
}

// The first buffer holds 64 of the system's adapter records as 32-bit Windows lays them out
// (648 bytes each; mingw declares the record 8 bytes shorter there, so records are walked by
// their link, never by its size).
constexpr ULONG kAdapterBufferBytes = 41472;
constexpr INT_PTR kAddressBytes = 6;

// The adapter list in a block of its own; none when the system lists no adapter or cannot be
// asked. A list longer than the block is asked again with the size the system names.
HxMallocBlock ReadAdapterList()
{
    ULONG size = kAdapterBufferBytes;
    for (int tries = 0; tries < hx::internal::kAdapterListTries; ++tries) {
        HxMallocBlock block(calloc(size, 1));
        if (!block)
            return {};
        const ULONG offered = size;
        const DWORD result = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(block.get()), &size);
        if (result == ERROR_SUCCESS)
            return block;
        if (result != ERROR_BUFFER_OVERFLOW || size <= offered)
            return {};
    }
    return {};
}

bool AllZero(const BYTE* bytes)
{
    for (INT_PTR i = 0; i < kAddressBytes; ++i)
        if (bytes[i])
            return false;
    return true;
}

}  // namespace

bool hx::internal::ScanBiosSerial(IEnumWbemClassObject* results, CString* serial)
{
    bool found = false;
    for (;;) {
        HxComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        results->Next(static_cast<long>(WBEM_INFINITE), 1, object.put(), &returned);
        if (!object)
            return found;
        SafeArray names;
        if (FAILED(object.get()->GetNames(nullptr, kAllPropertyNames, nullptr, names.put())))
            return found;
        found |= ScanObject(object.get(), names.get(), serial);
    }
}

int HxReadBiosSerialNumber(CString* out)
{
    static CString cache;
    if (g_BiosSerialState == 0) {
        g_BiosSerialState = -1;
        const HxComPtr<IEnumWbemClassObject> results = RunBiosQuery();
        if (!results)
            return 0;
        if (hx::internal::ScanBiosSerial(results.get(), &cache))
            g_BiosSerialState = 1;
    } else if (g_BiosSerialState < 0) {
        return 0;
    }
    // An empty serial number is kept, but it is no serial number: every call says 0 for it.
    *out = cache;
    return cache.IsEmpty() ? 0 : 1;
}

int HxGetAdapterAddresses(CByteArray* addresses)
{
    addresses->RemoveAll();
    const HxMallocBlock list = ReadAdapterList();
    for (auto* adapter = static_cast<const IP_ADAPTER_INFO*>(list.get()); adapter; adapter = adapter->Next) {
        // The first six bytes, whatever the address length says.
        if (AllZero(adapter->Address))
            continue;
        for (INT_PTR i = 0; i < kAddressBytes; ++i)
            addresses->Add(adapter->Address[i]);
    }
    return static_cast<int>(addresses->GetSize());
}

int HxGetAdapterAddressTexts(CStringArray* addresses)
{
    CByteArray bytes;
    HxGetAdapterAddresses(&bytes);
    addresses->RemoveAll();
    for (INT_PTR i = 0; i + kAddressBytes <= bytes.GetSize(); i += kAddressBytes) {
        const BYTE* b = bytes.GetData() + i;
        CString text;
        text.Format(L"%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        addresses->Add(text);
    }
    return static_cast<int>(addresses->GetSize());
}
