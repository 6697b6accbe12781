// scoped_env.hpp -- sets or unsets one environment variable of the test process for a scope and
// puts the old value back afterwards. Windows goes through the wide CRT environment, which is
// the one the engine reads there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <cwchar>
#endif

namespace velto_engine::test {

// The environment's own text: what a path's native() gives on either platform.
using EnvText = std::filesystem::path::string_type;

class ScopedEnv {
  public:
    // `name` is ASCII.
    ScopedEnv(std::string_view name, std::optional<EnvText> value)
        : name_(name.begin(), name.end()) {
        old_ = get(name_);
        set(name_, value);
    }
    ~ScopedEnv() { set(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
#ifdef _WIN32
    static std::optional<EnvText> get(const EnvText& name) {
        const wchar_t* value = _wgetenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return EnvText(value);
    }
    // An empty value removes the variable in the CRT, so "set but empty" does not exist here.
    static void set(const EnvText& name, const std::optional<EnvText>& value) {
        _wputenv_s(name.c_str(), value ? value->c_str() : L"");
    }
#else
    static std::optional<EnvText> get(const EnvText& name) {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return EnvText(value);
    }
    static void set(const EnvText& name, const std::optional<EnvText>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
#endif

    EnvText name_;
    std::optional<EnvText> old_;
};

}  // namespace velto_engine::test
