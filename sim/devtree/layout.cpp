// Lays out under a root directory the procfs, sysfs and /dev entries that
// the driver and the kernel would make for the world in force, so that the
// library's OS device names can be resolved with KORVAN_ROOT set to it:
//   /proc/scsi/<driver>/<host>                      every adapter port
//   /sys/class/scsi_host/host<host>/proc_name       every adapter port
//   /sys/class/fc_host/host<host>/port_name, node_name   every adapter port
//   /sys/class/scsi_device/H:0:T:L/device/          every LUN, holding
//       block/dev or tape/dev ("major:minor")        (read by driver 8.0)
//       scsi_generic:sgN, block:sdX or scsi_tape:stN (read by driver 8.1)
//       block/sdX/{dev,size}, scsi_tape/stN/dev,      as kernels since 2.6.26
//       scsi_generic/sgN/dev                          name them (read by lsscsi
//                                                     and krvadm luns); size in
//                                                     512-byte sectors
//   /dev/sdX, /dev/stN, /dev/sgN                     device nodes
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "devtree/lun_devices.h"
#include "pqdsim/control.h"
#include "world/world.h"

namespace fs = std::filesystem;
using namespace pqdsim;

namespace {

constexpr mode_t kNodeMode = 0660;
constexpr uint64_t kSectorSize = 512; // the unit of a block device's size in sysfs

struct LayoutError {
    std::string message;
};

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out)
        throw LayoutError{path.string() + ": cannot be written"};
}

// Laying out again replaces what an earlier layout left.
void replaceLink(const fs::path &link, const fs::path &target) {
    if (::symlink(target.c_str(), link.c_str()) == 0)
        return;
    if (errno != EEXIST)
        throw LayoutError{link.string() + ": " + std::strerror(errno)};
    ::unlink(link.c_str());
    fs::create_symlink(target, link);
}

// As the kernel's fc_host class writes a WWN: "0x" and 16 hex digits.
std::string wwnText(const Wwn &wwn) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (uint8_t byte : wwn) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out + "\n";
}

std::string numberText(DeviceNumber n) { return std::to_string(n.major) + ":" + std::to_string(n.minor); }

// false when the file system refuses device nodes for lack of rights.
bool makeNode(const fs::path &path, mode_t type, DeviceNumber n) {
    int made = ::mknod(path.c_str(), type | kNodeMode, makedev(n.major, n.minor));
    if (made != 0 && errno == EEXIST && ::unlink(path.c_str()) == 0)
        made = ::mknod(path.c_str(), type | kNodeMode, makedev(n.major, n.minor));
    if (made == 0)
        return true;
    if (errno == EPERM || errno == EACCES)
        return false;
    throw LayoutError{path.string() + ": " + std::strerror(errno)};
}

// Each Fibre Channel port is a SCSI host of its own.
void layOutHosts(const fs::path &root, const World &w) {
    for (const Adapter &a : w.adapters)
        for (const Port &p : a.ports) {
            std::string host = std::to_string(p.scsiHost);
            writeFile(root / "proc/scsi" / a.driverName / host,
                      "Korvan " + a.model + " Fibre Channel adapter, driver " + a.driverVersion + "\n");
            writeFile(root / "sys/class/scsi_host" / ("host" + host) / "proc_name", a.driverName + "\n");
            fs::path fcHost = root / "sys/class/fc_host" / ("host" + host);
            writeFile(fcHost / "port_name", wwnText(p.portWwn));
            writeFile(fcHost / "node_name", wwnText(p.nodeWwn));
        }
}

// Returns whether every device node could be made.
bool layOutLuns(const fs::path &root, const World &w) {
    fs::path dev = root / "dev";
    fs::create_directories(dev);
    bool nodes = true;
    for (const LunDevice &d : lunDevices(w)) {
        std::string address = std::to_string(d.host) + ":0:" + std::to_string(d.target) + ":" + std::to_string(d.lun);
        fs::path device = root / "sys/class/scsi_device" / address / "device";
        const char *kind = d.tape ? "tape" : "block";
        writeFile(device / kind / "dev", numberText(d.number) + "\n"); // makes the directory device too
        replaceLink(device / ("scsi_generic:" + d.generic), "../../../../class/scsi_generic/" + d.generic);
        replaceLink(device / ((d.tape ? "scsi_tape:" : "block:") + d.node),
                    std::string("../../../../") + (d.tape ? "class/scsi_tape/" : "block/") + d.node);
        fs::path named = device / (d.tape ? "scsi_tape" : "block") / d.node;
        writeFile(named / "dev", numberText(d.number) + "\n");
        if (!d.tape)
            writeFile(named / "size", std::to_string(d.bytes / kSectorSize) + "\n");
        writeFile(device / "scsi_generic" / d.generic / "dev", numberText(d.genericNumber) + "\n");
        nodes = nodes && makeNode(dev / d.node, d.tape ? S_IFCHR : S_IFBLK, d.number) &&
                makeNode(dev / d.generic, S_IFCHR, d.genericNumber);
    }
    return nodes;
}

void report(char *message, size_t size, const std::string &text) {
    if (!message || size == 0)
        return;
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

} // namespace

extern "C" int pqdsim_lay_out_tree(const char *root, char *message, size_t size) {
    report(message, size, "");
    if (!root || !*root) {
        report(message, size, "no root directory given");
        return -1;
    }
    auto lock = readWorld();
    try {
        fs::path base(root);
        layOutHosts(base, world());
        if (!layOutLuns(base, world())) {
            report(message, size, "device nodes under " + (base / "dev").string() +
                                      " need the right to create them; the rest of the tree is laid out");
            return PQDSIM_TREE_NO_DEV_NODES;
        }
        return 0;
    } catch (const LayoutError &e) {
        report(message, size, e.message);
    } catch (const fs::filesystem_error &e) {
        report(message, size, e.what());
    } catch (const std::exception &e) {
        report(message, size, e.what());
    }
    return -1;
}
