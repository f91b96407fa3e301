// Lines for the operator: stdout for results, stderr for failures. UTF-8,
// flushed at once so that a script reading a pipe sees each line as it comes.
#pragma once

#include <QString>

void PrintOut(const QString& line);
void PrintErr(const QString& line);
// Text as it stands, no line end added (progress bars redraw in place).
void WriteOut(const QString& text);
void WriteErr(const QString& text);
