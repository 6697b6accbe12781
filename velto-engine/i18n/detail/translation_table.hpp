// translation_table.hpp -- the constant texts behind translation.hpp. Only translation.cpp and
// its tests include this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velto_engine::i18n::detail {

// The address of the product's web site (scheme and host, no trailing slash) and the support
// e-mail address: settings of the build.
[[nodiscard]] std::string_view site_base();
[[nodiscard]] std::string_view support_address();

struct TranslationEntry {
    std::string_view key;
    std::string en_us;
    std::string zh_cn;
};

// Every key with its text in both locales.
[[nodiscard]] std::vector<TranslationEntry> translation_entries();

}  // namespace velto_engine::i18n::detail
