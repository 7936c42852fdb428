#include "frame/lib/ProjectMessages.h"

#include "platform/win/debugout.h"

#include <QObject>

#include <chrono>

namespace {

QString ElapsedMs(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return QString::number(ms.count());
}

}  // namespace

void LOAD_TRANSLATION_TO_FORM(const QString& folder, const QString& languageName, QObject* form) {
  const auto start = std::chrono::steady_clock::now();
  if (!form || !Lang_EnsureStore(folder, languageName))
    return;
  Lang_Instance->Set_Components(form->objectName(), form, false);
  Fill_Messages();
  win::DebugLine(QStringLiteral("LOAD_TRANSLATION_TO_FORM \"") +
                 QString::fromLatin1(form->metaObject()->className()) + QStringLiteral("\" took ") +
                 ElapsedMs(start) + QStringLiteral(" ms"));
}

bool Create_Translation_From_Form(const QString& folder, const QString& languageName, QObject* form,
                                  const QString& version) {
  const QString translation = Lang_TranslationFile(folder, languageName);
  const QString index = Lang_IndexFile(folder);
  Lang_Instance = std::make_unique<TLang>();
  // The store goes again however this ends, so the next form loads the files just written.
  struct Release {
    ~Release() { Lang_Instance.reset(); }
  } release;
  Lang_Instance->Load_Translation(translation, index);
  if (form)
    Lang_Instance->Get_Components(form->objectName(), form, version);
  return Lang_Instance->Save_Translation(translation, index);
}

