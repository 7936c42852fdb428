// Stand-in bodies of the box operations until the box form lands from its own branch; this file
// goes when that branch is merged. Boxes are recorded for a TScriptedBoxes and otherwise logged.
#include "frame/lib/ui/FormYesNo.h"

#include "frame/lib/global.h"
#include "platform/win/debugout.h"

namespace {
std::function<uint32_t(const QString& text, bool question)> g_scripted;

uint32_t Box(const QString& text, bool question) {
  if (g_scripted)
    return g_scripted(text, question);
  win::DebugLine(QStringLiteral("box: ") + text);
  return question ? TForm_YesNo::kNo : TForm_YesNo::kOk;
}
}  // namespace

uint32_t AskYesNoBox(const QImage&, const QString& text, const QString&, uint16_t, bool& remember, bool, const QString&) {
  remember = false;
  return Box(text, true);
}
void InfoBox(const QImage&, const QString& text, const QString&, bool& remember, bool, const QString&) {
  remember = false;
  Box(text, false);
}
uint32_t AskYesOrNo(const QString& text, uint16_t) { return Box(text, true); }
void Show_Info(const QString& text) { Box(text, false); }
void Show_Warning(const QString& text) { Box(text, false); }
void Show_Error(const QString& text) { Box(text, false); }
void Show_Reboot_Hinweis() {}
void SetBoxDriver(TBoxDriver) {}

TScriptedBoxes::TScriptedBoxes() {
  g_scripted = [this](const QString& text, bool question) {
    shown_.push_back(TShownBox{text, ProductTitle, question, false, QImage()});
    const TScriptedAnswer a = next_ < answers_.size() ? answers_[next_++] : TScriptedAnswer{};
    return a.result;
  };
}
TScriptedBoxes::~TScriptedBoxes() { g_scripted = nullptr; }
void TScriptedBoxes::Answer(uint32_t result, bool remember) { answers_.push_back(TScriptedAnswer{result, remember}); }
