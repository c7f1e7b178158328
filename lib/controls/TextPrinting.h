// Printing of text and logs through Qt's print support.
#pragma once

#include "base/PrinterSettings.h"

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPrinter;
class QWidget;

namespace qv {

// The printer of the process: every text printing goes to it. Created on first use; the
// program selects it by name at start and after its settings window, the print dialog
// changes it.
QPrinter& ProcessPrinter();

// The printer that the name Wanted selects among Available: Wanted itself when listed, else the
// system's default, else (a system without a default) the first listed; empty when the system
// has no printer.
QString ChoosePrinterName(const QString& wanted, const QStringList& available,
                          const QString& systemDefault);

// Makes the printer named in Settings.PrtName the process's printer (an unknown or empty name
// selects the system's default) and stores the name of the printer then selected in PrtName;
// clears PrtName when the system has no printer or the selection fails. True when a printer is
// selected.
bool SelectProcessPrinter(TPrinterSettings& settings);

// The ini file of the text viewer's own settings, as the last load or save of the printer
// settings named it.
QString TextViewerIniName();

// Remembers IniName as the text viewer's ini file; with both names given reads the printer
// settings from that section, otherwise returns the defaults.
TPrinterSettings LoadPrinterSettings(const QString& iniName, const QString& section);
// Remembers IniName; with both names given writes the settings into that section and saves the
// file (EWriteError when that fails).
void SavePrinterSettings(const QString& iniName, const QString& section,
                         const TPrinterSettings& settings);

// Prints Lines[First..Last] (0-based, both included) on Printer in the suite's page layout: a
// bold header with Title, page number, "File: " TextName and a rule on every page, long lines
// broken at blanks, path delimiters and closing braces with "* " before each continuation.
// Caption names the print job. False when the printer cannot be opened.
bool PrintTextLines(QPrinter& printer, const QStringList& lines, int first, int last,
                    const QString& title, const QString& textName, const QString& caption,
                    const TPrinterSettings& settings);

// The print command of the text viewer: all lines of Memo, or with Selection the lines from the
// one holding the selection's start to the one holding its end, on the process's printer;
// unless NoDialog the print dialog comes first. False when the dialog was cancelled or nothing
// could be printed.
bool PrintText(const QPlainTextEdit& memo, bool noDialog, bool selection, const QString& title,
               const QString& textName, const QString& caption, const TPrinterSettings& settings,
               QWidget* parent = nullptr);

} // namespace qv
