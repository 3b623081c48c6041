// The Windows host's file services on real directories, reached through a
// letter mapped to a temporary directory.
#include "platform/windows/windows_dos.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/vector_table.h"
#include "platform/windows/windows_text.h"
#include "platform/windows/write_ahead.h"
#include "tests/dos_contract.h"
#include "tests/dos_doubles.h"
#include "tests/file_content.h"

namespace padout::platform::windows {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t generalFailure = 0x1F;
constexpr size_t block = 512;

using tests::fileContent;
using tests::putFile;

class TempDirectory {
 public:
  TempDirectory() {
    static int made = 0;
    path_ = fs::temp_directory_path() /
            ("padout-dos-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
    fs::create_directories(path_);
  }
  ~TempDirectory() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A letter Windows does not give, so that the test's mapping is the drive.
int freeLetter() {
  DWORD taken = GetLogicalDrives();
  for (int drive = 25; drive > 2; --drive) {
    if ((taken & (1u << drive)) == 0) return drive;
  }
  return 25;
}

using tests::Abandoned;
using tests::RecordingHandler;
using tests::RecordingOutput;

class WindowsDosTest : public ::testing::Test {
 protected:
  // The drive is the temporary directory, with a size when given one.
  void mapDrive(std::optional<std::string> size = std::nullopt) {
    std::string setting(1, static_cast<char>('A' + drive_));
    setting += "=" + narrowed(root_.path().wstring());
    if (size) setting += ":" + *size;
    map_ = measuredDrivesFromSetting(setting.c_str(), "C:\\", "fill$$$$.Up");
  }
  WindowsDos& dos() {
    if (!dos_) {
      if (!map_) mapDrive();
      dos_ =
          std::make_unique<WindowsDos>(WindowsDrives(*map_, L"C:\\", GetLogicalDrives()), output_,
                                       vectors_, std::vector<std::string>{}, printer_, requests_);
    }
    return *dos_;
  }
  std::string fillPath() const {
    return std::string(1, static_cast<char>('A' + drive_)) + ":\\FILL$$$$.UP";
  }
  uint16_t createOrFail() {
    DosAnswer created = dos().create(fillPath(), normalFileAttribute);
    EXPECT_FALSE(created.failed) << created.code();
    return static_cast<uint16_t>(created.value);
  }
  // Writes blocks until one is short; answers what the drive took.
  uint64_t fillUntilShort(uint16_t handle) {
    const std::string zeros(block, '0');
    uint64_t total = 0;
    for (int blocks = 0; blocks < 100000; ++blocks) {
      DosAnswer written = dos().write(handle, zeros.data(), block);
      EXPECT_FALSE(written.failed) << "a full drive is a short count";
      total += written.value;
      if (written.value < block) return total;
    }
    ADD_FAILURE() << "never short";
    return total;
  }

  // The reading end of a pipe made the printer, which holds 4 KiB.
  UniqueHandle printerPipe(const std::wstring& name) {
    std::wstring path = L"\\\\.\\pipe\\" + name + std::to_wstring(GetCurrentProcessId());
    printer_ = path;
    return UniqueHandle(CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr));
  }

  int drive_ = freeLetter();
  TempDirectory root_;
  fs::path fill_ = root_ / "FILL$$$$.UP";
  std::optional<DriveMap> map_;
  RecordingOutput output_;
  VectorTable vectors_;
  std::optional<std::wstring> printer_;
  EndRequests requests_;
  std::unique_ptr<WindowsDos> dos_;
};

// The DOS contract on the Windows host, over a temporary directory mapped
// to a letter Windows does not give.
class WindowsDosFixture : public tests::DosFixture {
 public:
  ~WindowsDosFixture() override { fs::create_directories(root_.path()); }

  Dos& dos() override {
    if (!dos_) {
      std::string setting = std::string(1, letter()) + "=" + narrowed(root_.path().wstring());
      if (size_) setting += ":" + std::to_string(*size_);
      DriveMap map = measuredDrivesFromSetting(setting.c_str(), "C:\\", "fill$$$$.Up");
      dos_ = std::make_unique<WindowsDos>(WindowsDrives(map, L"C:\\", GetLogicalDrives()), output_,
                                          vectors_, std::vector<std::string>{}, std::nullopt,
                                          requests_);
    }
    return *dos_;
  }
  char letter() override { return static_cast<char>('A' + drive_); }
  char missingLetter() override {
    DWORD taken = GetLogicalDrives();
    for (int drive = 3; drive < 26; ++drive) {
      if ((taken & (1u << drive)) == 0 && drive != drive_) return static_cast<char>('A' + drive);
    }
    return '1';
  }
  void sizeDrive(uint64_t bytes) override { size_ = bytes; }
  void putFile(const std::string& name, const std::string& content) override {
    fs::create_directories((root_.path() / name).parent_path());
    tests::putFile(root_.path() / name, content);
  }
  void makeReadOnly(const std::string& name) override {
    SetFileAttributesW((root_.path() / name).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  std::string fileContent(const std::string& name) override {
    return tests::fileContent(root_.path() / name);
  }
  bool fileExists(const std::string& name) override { return fs::exists(root_.path() / name); }
  void removeRoot() override {
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_.path());
  }
  std::string standardOutput() override { return output_.written; }
  // No printer is named.
  void unplugPrinter() override {}
  void setCriticalErrorHandler(CriticalErrorHandler* handler) override {
    vectors_.setCriticalErrorHandler(handler);
  }

 private:
  int drive_ = freeLetter();
  TempDirectory root_;
  std::optional<uint64_t> size_;
  RecordingOutput output_;
  VectorTable vectors_;
  EndRequests requests_;
  std::unique_ptr<WindowsDos> dos_;
};

class WindowsDosContract : public ::testing::TestWithParam<tests::DosContractCase> {};

TEST_P(WindowsDosContract, AnswersAsDosDoes) {
  WindowsDosFixture fixture;
  GetParam().check(fixture);
}

INSTANTIATE_TEST_SUITE_P(Dos, WindowsDosContract, ::testing::ValuesIn(tests::dosContractCases()),
                         tests::dosContractCaseName);

TEST_F(WindowsDosTest, CreateCutsAnExistingFileAndMakesANewOneInCapitals) {
  putFile(root_ / "fill$$$$.up", "old");
  uint16_t handle = createOrFail();
  EXPECT_FALSE(dos().close(handle).failed);
  EXPECT_EQ(fs::file_size(root_ / "fill$$$$.up"), 0u) << "the existing file, whatever its case";
  fs::remove(root_ / "fill$$$$.up");
  handle = createOrFail();
  EXPECT_FALSE(dos().close(handle).failed);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"FILL$$$$.UP"});
}

struct Refusal {
  const char* name;
  // Makes the thing in the fill file's place; false when this system
  // cannot make it.
  std::function<bool(const fs::path& fill, const fs::path& root)> make;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class WindowsDosRefusalTest : public WindowsDosTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(WindowsDosRefusalTest, IsAccessDeniedAndLeftAsItWas) {
  if (!GetParam().make(fill_, root_.path())) {
    GTEST_SKIP() << "this system cannot make " << GetParam().name;
  }
  auto before = fs::symlink_status(fill_).type();
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open");
    DosAnswer answer = create ? dos().create(fillPath(), normalFileAttribute)
                              : dos().open(fillPath(), writeAccess);
    ASSERT_TRUE(answer.failed);
    EXPECT_EQ(answer.code(), dosError::accessDenied);
  }
  EXPECT_EQ(fs::symlink_status(fill_).type(), before);
  if (fs::is_regular_file(fs::symlink_status(fill_))) {
    EXPECT_EQ(fileContent(fill_), "keep");
  }
}

INSTANTIATE_TEST_SUITE_P(
    InTheFillFilesPlace, WindowsDosRefusalTest,
    ::testing::Values(
        Refusal{"a directory",
                [](const fs::path& fill, const fs::path&) { return fs::create_directory(fill); }},
        Refusal{"a read-only file",
                [](const fs::path& fill, const fs::path&) {
                  putFile(fill, "keep");
                  return SetFileAttributesW(fill.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
                }},
        Refusal{"a file with a second link",
                [](const fs::path& fill, const fs::path& root) {
                  putFile(root / "other", "keep");
                  return CreateHardLinkW(fill.c_str(), (root / "other").c_str(), nullptr) != 0;
                }},
        // Wine shows a host's symbolic link as the file it leads to, and
        // makes none of its own: this case runs on Windows.
        Refusal{"a symbolic link (a reparse point)",
                [](const fs::path& fill, const fs::path& root) {
                  putFile(root / "target", "keep");
                  if (!CreateSymbolicLinkW(fill.c_str(), (root / "target").c_str(),
                                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
                    return false;
                  }
                  DWORD attributes = GetFileAttributesW(fill.c_str());
                  return attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                }}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(WindowsDosTest, PathsThatLeadToNoDriveAnswerPathNotFound) {
  mapDrive();
  DWORD taken = GetLogicalDrives();
  int unmapped = -1;
  for (int drive = 3; drive < 26; ++drive) {
    if ((taken & (1u << drive)) == 0 && drive != drive_) unmapped = drive;
  }
  ASSERT_GE(unmapped, 0);
  std::string letter(1, static_cast<char>('A' + unmapped));
  for (const std::string& path :
       {letter + ":\\FILL$$$$.UP", std::string("1:\\FILL$$$$.UP"), fillPath() + "\\X",
        fillPath() + ":stream", std::string(1, static_cast<char>('A' + drive_)) + ":FILL$$$$.UP"}) {
    SCOPED_TRACE(path);
    for (bool create : {false, true}) {
      DosAnswer answer =
          create ? dos().create(path, normalFileAttribute) : dos().open(path, writeAccess);
      ASSERT_TRUE(answer.failed);
      EXPECT_EQ(answer.code(), dosError::pathNotFound);
    }
  }
}

// The rest of the standard handles' rules are the DOS contract's.
TEST_F(WindowsDosTest, TheStandardDevicesStayOpenAfterAClose) {
  EXPECT_FALSE(dos().close(stdHandle::output).failed);
  EXPECT_EQ(dos().write(stdHandle::output, "out", 3).value, 3u);
  EXPECT_EQ(output_.written, "out");
}

// Standard output on NUL is the null device, as DOS's NUL answers; a
// file or a pipe is no device at all.
TEST_F(WindowsDosTest, StandardOutputOnNulIsTheNullDevice) {
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  std::wstring filePath = (root_ / "out.txt").wstring();
  HANDLE file = CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  const std::pair<const char*, HANDLE> targets[] = {
      {"NUL", null}, {"a file", file}, {"a pipe", pipeWrite}};
  const uint32_t expected[] = {0x84, 0, 0};
  HANDLE found = GetStdHandle(STD_OUTPUT_HANDLE);
  for (size_t index = 0; index < std::size(targets); ++index) {
    SetStdHandle(STD_OUTPUT_HANDLE, targets[index].second);
    DosAnswer answer = dos().deviceInformation(stdHandle::output);
    SetStdHandle(STD_OUTPUT_HANDLE, found);
    EXPECT_FALSE(answer.failed) << targets[index].first;
    EXPECT_EQ(answer.value, expected[index]) << targets[index].first;
  }
  for (HANDLE handle : {null, file, pipeRead, pipeWrite}) CloseHandle(handle);
}

TEST_F(WindowsDosTest, AnUnsetOrUnopenablePrinterIsNotReadyAndASetOneIsAppendedTo) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "in a missing directory" : "unset");
    if (named) printer_ = (root_ / "missing" / "printer").wstring();
    dos_.reset();
    RecordingHandler handler;
    handler.answer = CriticalAnswer::ignore;
    vectors_.setCriticalErrorHandler(&handler);
    DosAnswer written = dos().write(stdHandle::printer, "ab", 2);
    EXPECT_FALSE(written.failed);
    EXPECT_EQ(written.value, 2u) << "ignored: the whole count";
    ASSERT_EQ(handler.received.size(), 1u);
    EXPECT_FALSE(handler.received[0].diskFailure);
    EXPECT_EQ(handler.received[0].code, 2);
    EXPECT_EQ(handler.received[0].deviceAttribute, 0x8000);
  }
  vectors_.setCriticalErrorHandler(nullptr);
  EXPECT_EQ(dos().write(stdHandle::printer, "ab", 2).code(), generalFailure);

  printer_ = (root_ / "printer").wstring();
  putFile(root_ / "printer", "old ");
  dos_.reset();
  EXPECT_EQ(dos().write(stdHandle::printer, "ab", 2).value, 2u);
  EXPECT_EQ(dos().write(stdHandle::printer, "c", 1).value, 1u);
  dos_.reset();
  EXPECT_EQ(fileContent(root_ / "printer"), "old abc");
}

// A pipe nobody reads as the printer: the write is held up until a break or
// an end is asked for, then gives way answered as written, as on a POSIX
// host, and nothing more waits there.
TEST_F(WindowsDosTest, PrinterWriteHeldUpGivesWayOnceAnEndIsAsked) {
  UniqueHandle reader = printerPipe(L"padout-printer-");
  ASSERT_TRUE(reader.valid()) << GetLastError();
  RecordingHandler handler;
  handler.answer = CriticalAnswer::ignore;
  vectors_.setCriticalErrorHandler(&handler);
  const std::string page(60000, 'p');  // more than the pipe holds
  std::atomic<bool> returned{false};
  bool heldUp = false;
  dos();  // made before the asker looks at it
  std::thread asker([&] {
    while (!requests_.waiting() && !returned.load()) Sleep(1);
    Sleep(200);
    heldUp = requests_.waiting();
    requests_.askBreak();
  });
  DosAnswer written = dos().write(stdHandle::printer, page.data(), page.size());
  returned.store(true);
  asker.join();
  EXPECT_TRUE(heldUp) << "the pipe took the whole page";
  EXPECT_FALSE(written.failed);
  EXPECT_EQ(written.value, page.size());
  EXPECT_EQ(dos().write(stdHandle::printer, "q", 1).value, 1u);
  EXPECT_TRUE(handler.received.empty()) << "a device error";
  vectors_.setCriticalErrorHandler(nullptr);
}

// A break that came before the write began, such as one that ended a
// pause, is no reason to give way: a slow reader gets every byte, and the
// writes after it too.
TEST_F(WindowsDosTest, PrinterWriteGivesWayOnlyToAnEndAskedAfterItBegan) {
  UniqueHandle reader = printerPipe(L"padout-slow-printer-");
  ASSERT_TRUE(reader.valid()) << GetLastError();
  const std::string page(60000, 'p');  // more than the pipe holds
  std::string received;
  std::thread slowReader([&] {
    Sleep(300);
    char bytes[4096];
    for (DWORD got = 0; ReadFile(reader.get(), bytes, sizeof bytes, &got, nullptr) && got > 0;) {
      received.append(bytes, got);
    }
  });
  requests_.askBreak();
  EXPECT_EQ(dos().write(stdHandle::printer, page.data(), page.size()).value, page.size());
  EXPECT_EQ(dos().write(stdHandle::printer, "q", 1).value, 1u);
  dos_.reset();  // closes the printer: the reader meets its end
  slowReader.join();
  EXPECT_EQ(received.size(), page.size() + 1);
  EXPECT_TRUE(received == page + "q") << "the bytes differ";
}

// A wait for the drive looks at the breaks and ends asked for after it
// began: a break before it (one that ended a pause) never cuts it short,
// while an end asked for before it still counts, since the run is ending.
TEST(AheadWait, GivesWayOnlyToABreakAfterItBeganOrToAnEnd) {
  EndRequests requests;
  requests.askBreak();
  AheadCalls calls{&requests};
  AheadCalls::EndWatch wait = calls.watchForEnd();
  EXPECT_FALSE(wait.asked()) << "a break before the wait";
  requests.askBreak();
  EXPECT_TRUE(wait.asked()) << "a break during the wait";
  requests.reset();
  requests.askEnd();
  EXPECT_TRUE(calls.watchForEnd().asked()) << "an end asked for before the wait";
}

}  // namespace
}  // namespace padout::platform::windows
