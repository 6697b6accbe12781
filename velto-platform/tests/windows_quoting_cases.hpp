// windows_quoting_cases.hpp -- arguments and how they stand on a Windows command line, by the
// rules of CommandLineToArgvW: 2n backslashes before a quote give n, 2n+1 give n and a literal
// quote, backslashes elsewhere are literal.
#pragma once

struct QuotingCase {
    const char* argument;
    const char* quoted;
};

inline constexpr QuotingCase QUOTING_CASES[] = {
    {"plain", "plain"},
    {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
    {"https://dravel.app/docs?from=app&version=3.1.1",
     "https://dravel.app/docs?from=app&version=3.1.1"},
    {"", R"("")"},
    {"a b", R"("a b")"},
    {"tab\there", "\"tab\there\""},
    {"line\nbreak", "\"line\nbreak\""},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(")", R"("\"")"},
    {R"(C:\path\)", R"(C:\path\)"},
    {R"(C:\a dir\)", R"("C:\a dir\\")"},
    {R"(a\\b c)", R"("a\\b c")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(x" & calc.exe & ")", R"("x\" & calc.exe & \"")"},
    {"\xE4\xB8\xAD \xE6\x96\x87", "\"\xE4\xB8\xAD \xE6\x96\x87\""},
};
