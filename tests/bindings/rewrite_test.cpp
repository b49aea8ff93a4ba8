// The rewrite of the configuration file: through the link, under the file
// root, with the old text kept, the mode and owner kept, no write through a
// planted link, and concurrent editors serialised.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "bindings/binding_fixture.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

const std::string kEmptyTables = "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                                 "char *ravn_fcp_bind_DID[]  = {0};\n";

class FileRewrite : public BindingTest {
  protected:
    // Adds one WWPN binding of `target`; returns the status of the call.
    HBA_STATUS addTarget(uint32_t target) {
        Request r(1);
        setEntry(r[0], HBA_BIND_TO_WWPN, "20000000000000" + std::to_string(10 + target % 90), target);
        return setBindings(r);
    }
    std::size_t bindingCount() {
        Request r(0);
        getBindings(r);
        return r.size();
    }
};

TEST_F(FileRewrite, KeepsTheLinkAndTheOldText) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    ASSERT_EQ(addTarget(2), HBA_STATUS_OK);
    EXPECT_TRUE(fs::is_symlink(root_.path("/etc/ravn.conf")));
    EXPECT_EQ(fs::read_symlink(root_.path("/etc/ravn.conf")), "drivers/ravn.conf");
    EXPECT_EQ(bindingCount(), 2u);
    std::string old = root_.fileText("/etc/drivers/ravn.conf.old");
    EXPECT_NE(old.find(":ravn0t1"), std::string::npos);
    EXPECT_EQ(old.find(":ravn0t2"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

TEST_F(FileRewrite, AnAbsoluteLinkTargetIsTakenUnderTheRoot) {
    root_.writeConfig(kEmptyTables, "/opt/ravn/ravn.conf");
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    EXPECT_NE(root_.fileText("/opt/ravn/ravn.conf").find(":ravn0t1"), std::string::npos);
    EXPECT_EQ(root_.fileText("/opt/ravn/ravn.conf.old"), kEmptyTables);
    EXPECT_EQ(bindingCount(), 1u);
}

TEST_F(FileRewrite, KeepsTheModeAndTheOwner) {
    root_.writeConfig(kEmptyTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u) << "owner";
        EXPECT_EQ(st.st_gid, 5678u) << "group";
    }
}

TEST_F(FileRewrite, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
    root_.writeConfig(kEmptyTables);
    fs::path victim = root_.path("/etc/victim");
    root_.writeFile("/etc/victim", "precious\n");
    fs::create_symlink(victim, root_.path("/etc/drivers/ravn.conf.tmp"));
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    EXPECT_EQ(readText(victim), "precious\n");
    EXPECT_EQ(bindingCount(), 1u);
}

TEST_F(FileRewrite, ATemporaryNameThatCannotBeTakenFailsWithTheFileUnchanged) {
    root_.writeConfig(kEmptyTables);
    root_.writeFile("/etc/drivers/ravn.conf.tmp/occupied", "x");
    startAdapter(0);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    EXPECT_EQ(setSupport(HBA_CAN_BIND_TO_WWPN), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
}

TEST_F(FileRewrite, AnOldNameThatCannotBeTakenFailsWithTheFileUnchanged) {
    root_.writeConfig(kEmptyTables);
    root_.writeFile("/etc/drivers/ravn.conf.old/occupied", "x");
    startAdapter(0);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

TEST_F(FileRewrite, ADanglingOrOverlongLinkFails) {
    startAdapter(0);
    fs::create_symlink("drivers/missing.conf", root_.path("/etc/ravn.conf"));
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    fs::remove(root_.path("/etc/ravn.conf"));
    root_.writeConfig(kEmptyTables, std::string(240, 'd') + "/" + std::string(20, 'f'));
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
}

TEST_F(FileRewrite, ConcurrentEditorsLoseNoChange) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    constexpr int kThreads = 6, kEach = 5;
    std::vector<std::thread> editors;
    std::vector<HBA_STATUS> results(kThreads * kEach, 99);
    for (int t = 0; t < kThreads; ++t)
        editors.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                results[t * kEach + i] = addTarget(static_cast<uint32_t>(t * kEach + i));
        });
    for (auto &e : editors)
        e.join();
    for (auto r : results)
        EXPECT_EQ(r, HBA_STATUS_OK);
    EXPECT_EQ(bindingCount(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(BindingTest, NewerDriversAreNotSupportedAndTheFileIsUntouched) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0, "8.0.16");
    HBA_BIND_CAPABILITY flags = 0;
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);
    EXPECT_EQ(getCapability(flags), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(getSupport(flags), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(setSupport(0), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(text(), kEmptyTables);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.old")));
}

TEST_F(BindingTest, AHandleThatFailsIsAnIllegalIndex) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    KORVAN_CloseAdapter(handle_);
    HBA_BIND_CAPABILITY flags = 0;
    Request r(1);
    EXPECT_EQ(getCapability(flags), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(getSupport(flags), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(setSupport(0), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(BindingTest, NullRecordsAreRefused) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    EXPECT_EQ(api_.GetBindingCapabilityHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.GetBindingSupportHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.GetPersistentBindingV2Handler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.SetPersistentBindingV2Handler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.RemovePersistentBindingHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(text(), kEmptyTables);
}

} // namespace
} // namespace korvan::test
