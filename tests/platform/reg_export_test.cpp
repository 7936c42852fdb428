#include "platform/win/kernel.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString Text(const QByteArray& bytes) {
  // Not fromUtf16: that would drop the byte-order mark.
  return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

class RegExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    testkit::HiveBuilder b(machine_.software());
    ASSERT_TRUE(b.setDword(QStringLiteral("X"), QStringLiteral("D"), 10) &&
                b.setSz(QStringLiteral("X"), QString(), QStringLiteral("a\"b\\c")) &&
                b.setValue(QStringLiteral("X"), QStringLiteral("Odd"), 1, QByteArray("a\0b", 3)) &&
                b.setExpandSz(QStringLiteral("X"), QStringLiteral("E"), QStringLiteral("%a%")) &&
                b.setBinary(QStringLiteral("X\\b"), QStringLiteral("Long"), QByteArray(60, '\xAB')) &&
                b.setQword(QStringLiteral("X\\A"), QStringLiteral("Q"), 1) && b.key(QStringLiteral("X\\b\\c")) &&
                b.commit());
    win::RegisterRegExe();
  }
  void TearDown() override { win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe")); }
  int run(const QString& line) {
    std::u16string l = line.toStdU16String();
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, l.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
  }
  testkit::DemoMachine machine_;
  QTemporaryDir out_;
};

TEST_F(RegExport, KeysDepthFirstValuesByType) {
  QByteArray bytes;
  ASSERT_EQ(win::ExportRegistryKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\X"), KEY_WOW64_64KEY, &bytes),
            ERROR_SUCCESS);
  const QString hexLine = QStringLiteral("\"Long\"=hex:") + QStringLiteral("ab,").repeated(22) +
                          QStringLiteral("\\\r\n  ") + QStringLiteral("ab,").repeated(25) + QStringLiteral("\\\r\n  ") +
                          QStringLiteral("ab,").repeated(12) + QStringLiteral("ab");
  EXPECT_EQ(Text(bytes), QChar(0xFEFF) + QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n"
                                                        "\"D\"=dword:0000000a\r\n"
                                                        "@=\"a\\\"b\\\\c\"\r\n"
                                                        "\"Odd\"=hex(1):61,00,62\r\n"
                                                        "\"E\"=hex(2):25,00,61,00,25,00,00,00\r\n\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\A]\r\n"
                                                        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\b]\r\n") +
                          hexLine + QStringLiteral("\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\b\\c]\r\n\r\n"));
  for (const QString& line : Text(bytes).split(QStringLiteral("\r\n")))
    EXPECT_LE(line.size(), 80) << line.toStdString();
  EXPECT_EQ(win::ExportRegistryKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Nope"), 0, &bytes),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegExport, RegExeExportReplacesAFileOnlyWhenAsked) {
  const QString file = out_.filePath(QStringLiteral("k.reg"));
  const QString reg = QStringLiteral("C:\\Windows\\System32\\reg.exe export ");
  EXPECT_EQ(run(reg + QStringLiteral("HKLM\\SOFTWARE\\X\\A \"") + file + u'"'), 0);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Text(f.readAll()).contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\A]")));
  f.close();
  // No console to ask on: an existing file stays unless /y says otherwise.
  EXPECT_EQ(run(reg + QStringLiteral("HKLM\\SOFTWARE\\X\\b \"") + file + u'"'), 1);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(Text(f.readAll()).contains(QStringLiteral("X\\b]")));
  f.close();
  EXPECT_EQ(run(reg + QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\b \"") + file + QStringLiteral("\" /y")), 0);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Text(f.readAll()).contains(QStringLiteral("X\\b]")));
  const char* const refused[] = {"HKXX\\SOFTWARE \"%1\"", "HKLM\\SOFTWARE\\Missing \"%1\"",
                                 "HKLM\\SOFTWARE\\X \"%1\" /bogus", "HKLM\\SOFTWARE\\X%1"};
  for (const char* what : refused)
    EXPECT_EQ(run(reg + QString::fromLatin1(what).arg(out_.filePath(QStringLiteral("n.reg")))), 1) << what;
  EXPECT_FALSE(QFile::exists(out_.filePath(QStringLiteral("n.reg"))));
}

}  // namespace
