#pragma once
// The program around a page test. TTestAppFolder: the project's translation and skins copied
// into a temporary folder that becomes AppDir (the English texts loaded, the skin's icon strip
// made); the former AppDir comes back when it goes. TTestProgram: that, with the registry and
// the tools' globals set up, the program not closing, and the live options form.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TTestAppFolder {
 public:
  // `dataFolder`: an empty data folder beside them.
  explicit TTestAppFolder(bool dataFolder = false) : saved_(AppDir) {
    const QString app = dir_.path();
    if (dataFolder)
      QDir().mkpath(app + QStringLiteral("/data"));
    for (const char* folder : {"translation", "skins"}) {
      const QString to = app + QLatin1Char('/') + QLatin1String(folder);
      QDir().mkpath(to);
      for (const QFileInfo& f : QDir(QStringLiteral(QX_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(folder)).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), to + QLatin1Char('/') + f.fileName());
    }
    AppDir = app;
    SkinFolder = app + QStringLiteral("/skins");
    UI_LanguageName = QStringLiteral("en-us");
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(app + QStringLiteral("/translation"), UI_LanguageName);
    StripeSkinner_CreateInstance();
  }
  ~TTestAppFolder() {
    AppDir = saved_;
    ProjectMessages_Reset();
  }
  bool ok() const { return dir_.isValid(); }
  TTestAppFolder(const TTestAppFolder&) = delete;
  TTestAppFolder& operator=(const TTestAppFolder&) = delete;

 private:
  QTemporaryDir dir_;
  QString saved_;
};

class TTestProgram {
 public:
  TTestProgram() : app_(Prepared()), options_(Create_Form_Options(nullptr)) {}
  ~TTestProgram() {
    options_.reset();
    Form_Options = nullptr;
  }
  TTestProgram(const TTestProgram&) = delete;
  TTestProgram& operator=(const TTestProgram&) = delete;

 private:
  static std::unique_ptr<TTestAppFolder> Prepared() {
    Reg_Initialize();
    InitAppTools2();
    PROGRAM_IS_CLOSING = false;
    return std::make_unique<TTestAppFolder>();
  }
  std::unique_ptr<TTestAppFolder> app_;
  std::unique_ptr<TForm_Options> options_;
};

// A suite whose tests share one `Machine` (a demo system), made before its first test and
// removed after its last.
template <class Machine>
class TMachineSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { machine_ = new Machine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  static inline Machine* machine_ = nullptr;
};
