// processes.cpp -- the handle of an open process and the names of the rights a program started
// with, shared by every backend.
#include "velto-platform/os/processes.hpp"

namespace velto_os {

std::string_view name(UserRights rights) {
    switch (rights) {
        case UserRights::own:
            return "own";
        case UserRights::shell_user:
            return "shell_user";
    }
    return "unknown";
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (owner_ != nullptr) (void)owner_->close_handle(value_);
        owner_ = std::exchange(other.owner_, nullptr);
        value_ = other.value_;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (owner_ != nullptr) (void)owner_->close_handle(value_);
}

std::expected<void, OsError> Processes::close(ProcessHandle&& process) {
    Processes* owner = std::exchange(process.owner_, nullptr);
    if (owner == nullptr) return std::unexpected(OsError("The handle is invalid.", 6));
    return owner->close_handle(process.value_);
}

}  // namespace velto_os
