/*
 * Gathers facts about the machine from sysconf and uname, and the user's languages from
 * environment variables. The two entry points are independent and keep nothing between calls.
 * Neither treats a missing value as an error: a fact that cannot be read keeps its default or
 * becomes 0, and the language list may be empty.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "velto-platform/os/env.hpp"
#include "velto-platform/os/system_info.hpp"

namespace velto_os {
namespace {

// GetSystemInfo's numbering for the machine names uname gives.
std::uint32_t architecture_number(std::string_view machine) {
    if (machine == "x86_64") return 9;
    // Has to come before the prefix test below, which "arm64" would match as well.
    if (machine == "aarch64" || machine == "arm64") return 12;
    if (machine.starts_with("arm")) return 5;
    if (machine == "i386" || machine == "i686") return 0;
    return 0xffff;
}

// "zh_CN.UTF-8@x" -> "zh-CN"
std::string language_name(std::string_view locale) {
    // Without a '.' or '@' the search gives npos, and substr keeps the whole name.
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string out(locale);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

}  // namespace

SystemFacts read_system_facts() {
    SystemFacts facts;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        // Both factors are widened before multiplying: 2097152 pages of 4096 bytes are 8 GiB, too
        // much for a 32-bit long.
        facts.total_memory_bytes =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    facts.logical_processors = cpus > 0 ? static_cast<std::uint64_t>(cpus) : 0;
    utsname names{};
    if (::uname(&names) == 0) {
        facts.processor_architecture = architecture_number(names.machine);
        facts.host_name = std::string(names.nodename);
    }
    return facts;
}

std::expected<std::vector<std::string>, OsError> preferred_ui_languages() {
    std::vector<std::string> languages;
    // "de_AT:de::en" gives de-AT, de and en, in that order; empty items are skipped. A non-empty
    // LANGUAGE settles the result, and the variables below are not read.
    if (auto list = env_var("LANGUAGE"); list && !list->empty()) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto item = rest.substr(0, colon);
            if (!item.empty()) languages.push_back(language_name(item));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return languages;
    }
    // The first non-empty variable decides. LC_ALL=C with LANG=de_DE.UTF-8 therefore gives an
    // empty list, not de-DE.
    for (const char* name : {"LC_ALL", "LANG"}) {
        if (auto value = env_var(name); value && !value->empty()) {
            const std::string language = language_name(*value);
            if (language != "C" && language != "POSIX") languages.push_back(language);
            return languages;
        }
    }
    return languages;
}

}  // namespace velto_os
