#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os {
namespace {

// ERROR_INVALID_PARAMETER, the code CreateProcessW itself gives such a command line.
constexpr std::int64_t INVALID_PARAMETER = 87;

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!needs_quotes(argument)) return std::string(argument);
    std::string out;
    out.reserve(argument.size() + 2);
    out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only right before a double quote.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote must not be escaped by trailing backslashes.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

namespace {

std::expected<std::string, OsError> command_line(std::string_view program,
                                                 const std::vector<std::string>& args,
                                                 bool always_quote_program, ArgumentForm form) {
    if (program.empty())
        return std::unexpected(OsError("the program name is empty", INVALID_PARAMETER));
    if (program.find('"') != std::string_view::npos)
        return std::unexpected(
            OsError("the program name contains a double quote", INVALID_PARAMETER));
    std::string line;
    if (always_quote_program || program.find_first_of(" \t") != std::string_view::npos) {
        line.push_back('"');
        line.append(program);
        line.push_back('"');
    } else {
        line.append(program);
    }
    for (const std::string& arg : args) {
        line.push_back(' ');
        line.append(form == ArgumentForm::quoted ? quote_windows_argument(arg) : arg);
    }
    if (line.find('\0') != std::string::npos)
        return std::unexpected(
            OsError("the command line contains a NUL character", INVALID_PARAMETER));
    return line;
}

}  // namespace

std::expected<std::string, OsError> windows_command_line(std::string_view program,
                                                         const std::vector<std::string>& args) {
    return command_line(program, args, false, ArgumentForm::quoted);
}

std::expected<std::string, OsError> quoted_program_command_line(
    std::string_view program, const std::vector<std::string>& args, ArgumentForm form) {
    return command_line(program, args, true, form);
}

std::vector<std::string> cmd_run_arguments(std::string_view command) {
    // Written with escaped quotes, cmd would take a quote of the command as the end of its own
    // and run the rest as a second command.
    // Appended in place: GCC 12 at -O3 warns falsely (-Wrestrict) on `"\"" + std::string(...)`.
    std::string quoted;
    quoted.reserve(command.size() + 2);
    quoted.append(1, '"').append(command).append(1, '"');
    return {"/S", "/C", std::move(quoted)};
}

}  // namespace velto_os
