// Program entry: machine settings first, then the main window.
#include "platform/win/machine.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <cstdio>

namespace {
int Refuse(const QString& text) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
      QGuiApplication::platformName() != QLatin1String("minimal"))
    QMessageBox::critical(nullptr, QStringLiteral("Velmoran Quintrel 3"), text);
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  win::MachineSettings settings;
  QString error;
  if (!win::LoadMachineSettings(&settings, &error))
    return Refuse(error);
  error = win::ValidateSystemTree(settings);
  if (!error.isEmpty())
    return Refuse(error);
  win::SetMachine(settings);

  QMainWindow window;
  window.setObjectName(QStringLiteral("TForm_ZV7"));
  window.setWindowTitle(QStringLiteral("Velmoran Quintrel 3"));
  window.resize(1000, 680);
  window.show();
  return app.exec();
}
