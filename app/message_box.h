#pragma once

#include <QString>

// A modal message box with one OK button. `detail`, when given, stands below
// the main text and says why.
void ShowMessageBox(const QString& text, const QString& detail = {});
