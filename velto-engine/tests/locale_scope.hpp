// locale_scope.hpp -- sets the process-wide locale of the translated texts for one scope of a
// test and restores the previous one after it.
#pragma once

#include <string>
#include <utility>

#include "velto-engine/i18n/translation.hpp"

class LocaleScope {
  public:
    explicit LocaleScope(std::string locale) : saved_(velto_engine::i18n::current_locale()) {
        velto_engine::i18n::set_locale(std::move(locale));
    }
    ~LocaleScope() { velto_engine::i18n::set_locale(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

  private:
    std::string saved_;
};
