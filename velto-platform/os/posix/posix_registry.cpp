/*
 * Builds one in-memory registry at the first call and hands that same object to every caller. The
 * seeding runs inside the initialisation of a local static, so threads that arrive together wait
 * for it and see all values.
 */
#include <fstream>
#include <string>

#include "velto-platform/os/registry.hpp"

namespace velto_os {
namespace {

// The simulated Windows of the native build: this machine's identifier, a Windows 11 build.
SimRegistry* seeded() {
    auto* registry = new SimRegistry;
    std::string machine_id;
    std::ifstream("/etc/machine-id") >> machine_id;
    // Turns "0123456789abcdef0123456789abcdef" into "01234567-89ab-cdef-0123-456789abcdef"; text
    // of another length is kept unchanged.
    if (machine_id.size() == 32) {
        machine_id = machine_id.substr(0, 8) + "-" + machine_id.substr(8, 4) + "-" +
                     machine_id.substr(12, 4) + "-" + machine_id.substr(16, 4) + "-" +
                     machine_id.substr(20);
    }
    // A missing or empty file leaves the string empty, and a fixed value then takes its place.
    if (machine_id.empty()) machine_id = "00000000-0000-0000-0000-000000000000";
    registry->put(RegistryHive::local_machine, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                  machine_id);
    registry->put(RegistryHive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                  "CurrentBuildNumber", std::string("22631"));
    registry->put(RegistryHive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                  "CurrentMajorVersionNumber", std::uint32_t{10});
    registry->add_key(RegistryHive::current_user,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    return registry;
}

}  // namespace

Registry& registry() {
    static SimRegistry* instance = seeded();  // never destroyed
    return *instance;
}

}  // namespace velto_os
