// Program entry: machine settings first, then the program's own start.
#include "frame/ProgramStart.h"
#include "platform/ui/fonts.h"
#include "platform/win/machine.h"

#include <QApplication>

namespace {
int Refuse(const QString& text) {
  ShowSystemMessageBox(text, QStringLiteral("Velmoran Quintrel 3"));
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LoadSubstituteFonts();
  win::MachineSettings settings;
  QString error;
  if (!win::LoadMachineSettings(&settings, &error))
    return Refuse(error);
  error = win::ValidateSystemTree(settings);
  if (!error.isEmpty())
    return Refuse(error);
  win::SetMachine(settings);

  const QStringList args = QCoreApplication::arguments();
  ProgramStart start;
  if (start.initialize() == StartOutcome::SecondInstance)
    return 0;
  switch (start.mainBlock(args.value(1))) {
    case StartOutcome::Started:
      return start.exec();
    case StartOutcome::TranslatorMode:
      return 0;
    default:
      return 1;
  }
}
