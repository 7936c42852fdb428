#pragma once
// The page an entry shows until its own page class is registered: the entry's caption.
#include "frame/lib/ui/PageHost.h"

class QLabel;

class TForm_Placeholder final : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_Placeholder(const QString& caption, QWidget* parent = nullptr);
  QString Caption() const;

 private:
  QLabel* label_ = nullptr;
};
