// The hand-off's socket layer: one copy listens, another hands over.

#include "platform/handoff.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/launch_request.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Most tests here send to this one name; the socket's path is the runtime folder joined with it.
const std::string Name = "Varnstar.MapReceiver.1";
const std::string MapCode = "AV1-42-7-0-50-1-0-1";

// Each test gets its own runtime folder.
class HandOff : public testing::StorageTest {
 protected:
  // The folder is made before the variable names it, because binding a socket creates the socket
  // file but no missing parent folders.
  void SetUp() override {
    StorageTest::SetUp();
    runtime_ = root_ / "run";
    fs::create_directories(runtime_);
    testing::SetEnv("XDG_RUNTIME_DIR", runtime_.string());
  }
  void TearDown() override {
    // The receiver goes first, so nothing new can be queued while the loop below empties the
    // queue. Its callback also captures the fixture, so it must not outlive the test. The queue
    // belongs to no fixture object, and a request left in it would turn up in the next test.
    RemoveHandOffReceiver();
    while (TakeReceivedRequest()) {
    }
    StorageTest::TearDown();
  }

  // A receiver that keeps what it takes, answering `answer`.
  bool Listen(bool answer = true) {
    // The callback may run on another thread than the test's, hence the lock. It makes its own
    // string from the view and keeps the payload even when `answer` is false, so a refused payload
    // still shows up in Received().
    return InstallHandOffReceiver(nullptr, Name, [this, answer](std::string_view payload) {
      std::lock_guard lock(mutex_);
      received_.emplace_back(payload);
      return answer;
    });
  }

  std::vector<std::string> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // A bound socket file with nobody behind it, as a killed copy leaves it.
  static void LeaveStaleSocket(const fs::path& path) {
    // bind() creates the file and close() does not delete it. As listen() was never called, a
    // later connect finds the file but is refused.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path always ends in a
    // null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
  }

  // Sends raw bytes and returns the answer byte, or 'x' for none.
  static char SendRaw(const fs::path& path, const std::string& bytes) {
    // 'x' stands for every way of getting no answer: a failed connect, a short send, a closed
    // connection or three seconds of silence. '0' and '1' therefore prove that the receiver really
    // replied.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    char answer = 'x';
    timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // MSG_NOSIGNAL turns a send to a closed connection into an error; without it SIGPIPE would end
    // the whole test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      if (recv(fd, &answer, 1, 0) != 1) answer = 'x';
    }
    close(fd);
    return answer;
  }

  // Builds the eight bytes before a payload: identifier, then size, each with its highest byte
  // first. A size of 3001 (0x0BB9) becomes 00 00 0B B9.
  static std::string Header(uint32_t identifier, uint32_t size) {
    std::string header(8, '\0');
    for (int i = 0; i < 4; ++i) {
      header[static_cast<size_t>(i)] = static_cast<char>(identifier >> (24 - 8 * i));
      header[static_cast<size_t>(4 + i)] = static_cast<char>(size >> (24 - 8 * i));
    }
    return header;
  }

  fs::path runtime_;
  std::mutex mutex_;
  std::vector<std::string> received_;

 private:
  // As a member it is constructed before SetUp changes the variable and destroyed after TearDown
  // has finished.
  testing::EnvGuard runtimeGuard_{"XDG_RUNTIME_DIR"};
};

// A false from SendHandOff has three causes here: no listener, a name nobody listens under, and a
// receiver that declines. Exactly one payload in Received() shows that the first two never reached
// the callback.
TEST_F(HandOff, PayloadArrivesAndTheAnswerIsPassedBack) {
  EXPECT_FALSE(SendHandOff(Name, MapCode)) << "nobody listens yet";
  ASSERT_TRUE(Listen());
  EXPECT_EQ(HandOffEndpoint(Name), runtime_ / Name);
  EXPECT_TRUE(SendHandOff(Name, MapCode));
  EXPECT_FALSE(SendHandOff("Varnstar.Workshop.Guest", MapCode)) << "another mode's name reaches nobody";
  EXPECT_EQ(Received(), std::vector<std::string>{MapCode});

  RemoveHandOffReceiver();
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_ / Name))) << "the socket goes with the receiver";
  ASSERT_TRUE(Listen(false));
  EXPECT_FALSE(SendHandOff(Name, MapCode)) << "a receiver that does not take it answers 0";
}

TEST_F(HandOff, SocketIsOwnerOnly) {
  ASSERT_TRUE(Listen());
  struct stat info{};
  // lstat looks at the socket file itself. On Linux, connecting needs write permission on that
  // file, so mode 0600 keeps other ordinary users from handing anything in.
  ASSERT_EQ(lstat(HandOffEndpoint(Name).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HandOff, StaleSocketOfAKilledCopyNeverBlocks) {
  const fs::path path = runtime_ / Name;
  LeaveStaleSocket(path);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(SendHandOff(Name, MapCode));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "a refused connection is not a wait";
  // Binding to a path that already exists fails, so listening succeeds here only if the dead file
  // is cleared away first.
  ASSERT_TRUE(Listen());
  EXPECT_TRUE(SendHandOff(Name, MapCode));
}

TEST_F(HandOff, SocketInTheStorageFolderWithoutARuntimeFolder) {
  testing::SetEnv("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(HandOffEndpoint(Name), Folder() / Name);
  ASSERT_TRUE(Listen());
  EXPECT_TRUE(SendHandOff(Name, MapCode));
  // A folder too deep for a socket address gives no endpoint, not a wrong one.
  testing::SetEnv("XDG_RUNTIME_DIR", (runtime_ / std::string(120, 'd')).string());
  // A socket address holds 108 bytes of path on Linux, so the 120 characters of this folder name
  // are too many whatever runtime_ is.
  EXPECT_TRUE(HandOffEndpoint(Name).empty());
  EXPECT_FALSE(SendHandOff(Name, MapCode));
}

TEST_F(HandOff, MessageLimits) {
  ASSERT_TRUE(Listen());
  const fs::path path = HandOffEndpoint(Name);
  // The limit is inclusive: MaxHandOffBytes passes and one byte more does not. SendRaw then goes
  // round the sender's own checks, so the '0' answers come from the receiver. Refused messages
  // never reach the callback, which leaves two entries.
  const std::string longest(MaxHandOffBytes, 'a');
  EXPECT_TRUE(SendHandOff(Name, longest));
  EXPECT_FALSE(SendHandOff(Name, longest + "a"));
  EXPECT_FALSE(SendHandOff(Name, ""));
  // What another program could send by hand is refused by the receiver too.
  EXPECT_EQ(SendRaw(path, Header(HandOffIdentifier, 3001) + std::string(3001, 'a')), '0');
  // Size and body agree here, so only the identifier can be the reason for the refusal.
  EXPECT_EQ(SendRaw(path, Header(HandOffIdentifier + 1, 4) + "abcd"), '0');
  EXPECT_EQ(SendRaw(path, Header(HandOffIdentifier, 0)), '0');
  EXPECT_EQ(SendRaw(path, Header(HandOffIdentifier, 4) + "abcd"), '1');
  EXPECT_EQ(Received(), (std::vector<std::string>{longest, "abcd"}));
}

TEST_F(HandOff, SilentSenderDoesNotHoldTheReceiver) {
  ASSERT_TRUE(Listen());
  const fs::path path = HandOffEndpoint(Name);
  // Promises four bytes and sends two, then waits for the answer.
  EXPECT_EQ(SendRaw(path, Header(HandOffIdentifier, 4) + "ab"), '0');
  EXPECT_TRUE(SendHandOff(Name, MapCode));
}

TEST_F(HandOff, HungReceiverIsGivenUpWithinTheBound) {
  // Accepts connections into its backlog but never answers.
  const fs::path path = runtime_ / Name;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections into the backlog without accept(), so the sender connects and
  // then waits for an answer. The lower time bound shows that it did wait, the upper one that it
  // stopped.
  ASSERT_EQ(listen(fd, 4), 0);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(SendHandOff(Name, MapCode));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, 1400);
  EXPECT_LT(took, 2500);
  EXPECT_FALSE(Listen()) << "a copy that holds the name is not pushed aside";
  close(fd);
}

TEST_F(HandOff, GameReceiverQueuesSixteenAndRefusesMore) {
  // This installs the game's own receiver, whose requests are fetched with TakeReceivedRequest,
  // instead of the fixture's callback.
  ASSERT_TRUE(InstallReceiver(nullptr));
  const LaunchRequest map{*DecodeMapCode(MapCode)};
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(HandOffToRunningCopy(map)) << i;
  EXPECT_FALSE(HandOffToRunningCopy(map)) << "the 17th waits for no room";
  EXPECT_FALSE(SendHandOff(Name, "12345678")) << "a bare code is no payload";
  ASSERT_TRUE(TakeReceivedRequest().has_value());
  EXPECT_TRUE(HandOffToRunningCopy(LaunchRequest{std::string("87654321")}));
  // Starts at 1 for the request taken above. That left 15, the friend code made 16 again, and the
  // loop takes those: 17 in all. The friend code coming out last shows that the order of arrival
  // is kept.
  int taken = 1;
  std::optional<LaunchRequest> last;
  while (std::optional<LaunchRequest> next = TakeReceivedRequest()) {
    last = std::move(next);
    ++taken;
  }
  EXPECT_EQ(taken, 17);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->FriendCode(), "87654321");
  RemoveReceiver();
}

// The lock goes with its process however that ends: a copy killed while it
// started never keeps the next one from starting.
TEST_F(HandOff, InstanceLockIsReleasedWhenItsCopyIsKilled) {
  // The pipe orders the two processes: the parent's read blocks until the child has tried for the
  // lock, so the parent cannot get there first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char took = TakeInstanceLock(Name) ? '1' : '0';
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // program.
    if (write(ready[1], &took, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char took = 'x';
  ASSERT_EQ(read(ready[0], &took, 1), 1);
  EXPECT_EQ(took, '1');
  EXPECT_FALSE(TakeInstanceLock(Name)) << "the child holds it";
  kill(child, SIGKILL);
  // Returns only when the child is gone and its descriptors are closed; without this wait the last
  // check would race against the kill.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(TakeInstanceLock(Name)) << "the killed copy's lock is gone";
}

// A link opened while the first copy is still starting: the second copy
// waits for the receiver to come up and hands the link to it.
TEST_F(HandOff, ACopyStillStartingGetsTheRequestOnceItsReceiverIsUp) {
  std::thread starting([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    InstallReceiver(nullptr);
  });
  const auto start = Clock::now();
  const bool handed = HandOverToStartingCopy(LaunchRequest{*DecodeMapCode(MapCode)});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Joined before any ASSERT can leave the test, since destroying a joinable thread ends the
  // program. The 350 ms bound sits below the 400 ms sleep because the clock starts after the
  // thread does.
  starting.join();
  EXPECT_TRUE(handed);
  EXPECT_GE(took, 350);
  const std::optional<LaunchRequest> received = TakeReceivedRequest();
  ASSERT_TRUE(received.has_value());
  ASSERT_TRUE(received->IsMap());
  EXPECT_EQ(EncodeMapCode(received->Map()), MapCode);
  // Started plainly, the second copy only needs the first to be there.
  EXPECT_TRUE(HandOverToStartingCopy(std::nullopt));
  EXPECT_FALSE(TakeReceivedRequest().has_value());
  RemoveReceiver();
}

TEST_F(HandOff, ACopyThatNeverGetsReadyIsGivenUpWithinTheBound) {
  const auto start = Clock::now();
  EXPECT_FALSE(HandOverToStartingCopy(LaunchRequest{std::string("12345678")}));
  EXPECT_FALSE(HandOverToStartingCopy(std::nullopt));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Both calls must wait out their full time, with a request and without one, so the bounds cover
  // two timeouts together.
  EXPECT_GE(took, 2 * HandOffTimeoutMs - 100);
  EXPECT_LT(took, 2 * HandOffTimeoutMs + 1500);
}

}  // namespace
}  // namespace varnstar
