/*
 * Reads and writes registry text, reads 32-bit numbers and deletes values, taking UTF-8 names and
 * reporting Win32 failures as OsError. Both readers go through query, which opens the key and
 * fetches the raw type and bytes, leaving the type check to its caller. Open keys are held in Key
 * objects, so early returns close them too. The object handed out by registry() has no fields, so
 * calls share nothing but the registry itself.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "velto-platform/os/registry.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

HKEY root(RegistryHive hive) {
    switch (hive) {
        case RegistryHive::local_machine:
            return HKEY_LOCAL_MACHINE;
        case RegistryHive::current_user:
            return HKEY_CURRENT_USER;
    }
    // Reached just for a value outside the enumerators; the switch has no default case.
    return HKEY_CURRENT_USER;
}

// Owns one open registry key and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // For the open and create calls to fill in. Use it once per object: a second handle written
    // here would replace the first without closing it.
    HKEY* out() { return &key_; }
    [[nodiscard]] HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Opens an existing key and does not create a missing one. On failure out stays empty, so its
// destructor has nothing to close.
std::expected<void, OsError> open(RegistryHive hive, std::string_view key, REGSAM access,
                                  Key& out) {
    auto wide = win32::widen(key);
    if (!wide) return std::unexpected(wide.error());
    const LSTATUS status = RegOpenKeyExW(root(hive), wide->c_str(), 0, access, out.out());
    if (status != ERROR_SUCCESS) return std::unexpected(win32::system_error(status));
    return {};
}

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// The value's type and bytes, the key opened for reading.
std::expected<RawValue, OsError> query(RegistryHive hive, std::string_view key,
                                       std::string_view value) {
    Key opened;
    if (auto ok = open(hive, key, KEY_READ, opened); !ok) return std::unexpected(ok.error());
    auto name = win32::widen(value);
    if (!name) return std::unexpected(name.error());
    RawValue raw;
    DWORD size = 0;
    // With a null buffer this call reports just the size in bytes. A missing value fails here
    // already, with ERROR_FILE_NOT_FOUND.
    LSTATUS status =
        RegQueryValueExW(opened.get(), name->c_str(), nullptr, &raw.type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(win32::system_error(status));
    raw.bytes.resize(size);
    // size goes in as the buffer's capacity and comes back as the bytes written. If the value grew
    // since the first call, this one fails with ERROR_MORE_DATA and the caller gets that error.
    status =
        RegQueryValueExW(opened.get(), name->c_str(), nullptr, &raw.type, raw.bytes.data(), &size);
    if (status != ERROR_SUCCESS) return std::unexpected(win32::system_error(status));
    // Drops the unused tail if the value shrank between the two calls.
    raw.bytes.resize(size);
    return raw;
}

class Win32Registry final : public Registry {
  public:
    std::expected<std::string, OsError> read_text(RegistryHive hive, std::string_view key,
                                                  std::string_view value) override {
        auto raw = query(hive, key, value);
        if (!raw) return std::unexpected(raw.error());
        // REG_EXPAND_SZ is accepted, but its text is returned as stored, with names such as %PATH%
        // left unexpanded.
        if (raw->type != REG_SZ && raw->type != REG_EXPAND_SZ) {
            return std::unexpected(win32::system_error(ERROR_INVALID_DATATYPE));
        }
        // The division drops an odd last byte: 7 bytes give 3 characters. The registry does not
        // guarantee a terminating NUL, so the length comes from the byte count and trailing NULs
        // are stripped afterwards.
        std::wstring text(raw->bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), raw->bytes.data(), text.size() * sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return win32::narrow_lossy(text);
    }

    std::expected<std::uint32_t, OsError> read_number(RegistryHive hive, std::string_view key,
                                                      std::string_view value) override {
        auto raw = query(hive, key, value);
        if (!raw) return std::unexpected(raw.error());
        // The size is checked as well as the type, because the copy below reads exactly
        // sizeof(DWORD) bytes and the registry does not enforce a length for REG_DWORD data.
        if (raw->type != REG_DWORD || raw->bytes.size() != sizeof(DWORD)) {
            return std::unexpected(win32::system_error(ERROR_INVALID_DATATYPE));
        }
        DWORD data = 0;
        std::memcpy(&data, raw->bytes.data(), sizeof(data));
        return static_cast<std::uint32_t>(data);
    }

    std::expected<void, OsError> write_text(RegistryHive hive, std::string_view key,
                                            std::string_view value,
                                            std::string_view data) override {
        auto wide_key = win32::widen(key);
        if (!wide_key) return std::unexpected(wide_key.error());
        Key created;
        // Opens the key if it exists and otherwise creates it, with missing parents, so a caller
        // need not prepare the path. The key outlives a reboot.
        LSTATUS status =
            RegCreateKeyExW(root(hive), wide_key->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, created.out(), nullptr);
        if (status != ERROR_SUCCESS) return std::unexpected(win32::system_error(status));
        auto name = win32::widen(value);
        if (!name) return std::unexpected(name.error());
        auto text = win32::widen(data);
        if (!text) return std::unexpected(text.error());
        // The registry wants the size in bytes with the terminating NUL included: "abc" gives (3 +
        // 1) * 2 = 8.
        const DWORD size = static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(created.get(), name->c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text->c_str()), size);
        if (status != ERROR_SUCCESS) return std::unexpected(win32::system_error(status));
        return {};
    }

    // The outer error means the key could not be opened; the inner one means the key was opened
    // but the value was not deleted, for example because it does not exist.
    std::expected<std::expected<void, OsError>, OsError> delete_value(
        RegistryHive hive, std::string_view key, std::string_view value) override {
        Key opened;
        if (auto ok = open(hive, key, KEY_WRITE, opened); !ok) return std::unexpected(ok.error());
        auto name = win32::widen(value);
        // Built as an inner result on purpose: a plain std::unexpected here would become the outer
        // error and read as a failure to open the key.
        if (!name) return std::expected<void, OsError>(std::unexpect, name.error());
        const LSTATUS status = RegDeleteValueW(opened.get(), name->c_str());
        if (status != ERROR_SUCCESS) {
            return std::expected<void, OsError>(std::unexpect, win32::system_error(status));
        }
        return std::expected<void, OsError>();
    }
};

}  // namespace

Registry& registry() {
    static Win32Registry instance;
    return instance;
}

}  // namespace velto_os
