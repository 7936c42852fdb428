// Named mutexes and the window requests of other instances.
#include "platform/win/kernel.h"
#include "platform/win/winuser.h"
#include "testkit/system_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test gets its own runtime folder.
class SysInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Sends raw bytes to the window socket of `className`, as another program could.
  bool sendRaw(const QString& className, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(dir_.path() + QStringLiteral("/quintrel/window-") + className +
                                              QStringLiteral(".sock"));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    ::close(fd);
    return ok;
  }
  static void pump() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  testkit::ScopedRuntimeFolder dir_;
};

TEST_F(SysInstance, SecondCreationOfANamedMutexReportsThatItExists) {
  HANDLE first = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE other = CreateMutexW(nullptr, TRUE, u"Other/../name");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(second);
  CloseHandle(first);
  HANDLE again = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(again);
  CloseHandle(other);

  // Only the user may enter the folder of locks and sockets.
  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(win::RuntimeFolder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SysInstance, RuntimeFolderThatOthersCanEnterIsTightenedOrRefused) {
  const QByteArray folder = QFile::encodeName(dir_.path() + QStringLiteral("/quintrel"));
  ASSERT_EQ(::mkdir(folder.constData(), 0777), 0);
  ::chmod(folder.constData(), 0777);
  EXPECT_FALSE(win::RuntimeFolder().isEmpty());
  struct stat st{};
  ASSERT_EQ(::stat(folder.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in its place, or a folder of another user, is never used: the guard moves to
  // a private folder and still tells a second instance apart.
  const std::u16string name = u"QX_fallback_" + QString::number(::getpid()).toStdU16String();
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder of another user");
    ::rmdir(folder.constData());
    ::unlink(folder.constData());
    if (link) {
      ASSERT_EQ(::symlink("/tmp", folder.constData()), 0);
    } else {
      if (::geteuid() != 0)
        continue;   // only root can give a folder to another user
      ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
      ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    }
    const QString used = win::RuntimeFolder();
    EXPECT_FALSE(used.isEmpty());
    EXPECT_NE(used, QFile::decodeName(folder));
    struct stat planted{};
    ASSERT_EQ(::lstat(folder.constData(), &planted), 0);
    EXPECT_EQ(S_ISLNK(planted.st_mode), link);
    HANDLE first = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.c_str()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    CloseHandle(first);
  }
  ::unlink(folder.constData());
  ::rmdir(folder.constData());
}

TEST_F(SysInstance, WindowAnswersOnlyTheTwoRequests) {
  QList<int> shows;
  int foregrounds = 0;
  win::WindowCallbacks callbacks;
  callbacks.show = [&shows](int command) { shows << command; };
  callbacks.foreground = [&foregrounds] { ++foregrounds; };
  HWND window = win::RegisterTopLevelWindow(QStringLiteral("TForm_Test"), callbacks);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowW(u"TForm_Test", nullptr), window);
  EXPECT_EQ(FindWindowW(u"TForm_Missing", nullptr), nullptr);

  struct stat st{};
  const QByteArray socketPath = QFile::encodeName(dir_.path() + QStringLiteral("/quintrel/window-TForm_Test.sock"));
  ASSERT_EQ(::stat(socketPath.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  for (const QByteArray& junk : {QByteArray("SW_HIDE\n"), QByteArray("SW_RESTORE"), QByteArray("SW_RESTORE\nX"),
                                 QByteArray(4000, 'A'), QByteArray("foreground\n")})
    sendRaw(QStringLiteral("TForm_Test"), junk);
  pump();
  EXPECT_TRUE(shows.isEmpty());
  EXPECT_EQ(foregrounds, 0);

  ASSERT_TRUE(sendRaw(QStringLiteral("TForm_Test"), "SW_RESTORE\n"));
  pump();
  ASSERT_TRUE(sendRaw(QStringLiteral("TForm_Test"), "FOREGROUND\n"));
  pump();
  EXPECT_EQ(shows, QList<int>{SW_RESTORE});
  EXPECT_EQ(foregrounds, 1);

  win::UnregisterTopLevelWindow(window);
  EXPECT_NE(::stat(socketPath.constData(), &st), 0);
  EXPECT_EQ(FindWindowW(u"TForm_Test", nullptr), nullptr);
}

}  // namespace
