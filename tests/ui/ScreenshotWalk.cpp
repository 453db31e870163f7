// Development tool: walks the real window through the pages it can reach
// and writes one PNG per page into the folder given as the only argument.
// Run it through scripts/screenshots.sh, which gives it a scratch home.
#include "MainForm.h"

#include "QuData.h"
#include "SqlScripts.h"
#include "Settings.h"
#include "Widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

// Answers no question: every dialog counts as cancelled.
class QuietPrompts : public quillo::QuPrompts {
public:
    bool Confirm(QWidget*, const QString&) override { return false; }
    QString OpenFileName(QWidget*, const quillo::QuFileQuestion&) override { return {}; }
    QString SaveFileName(QWidget*, const quillo::QuFileQuestion&) override { return {}; }
};

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

bool Shot(QWidget& form, const QDir& out, const QString& name)
{
    Settle();
    const QString file = out.filePath(name + QStringLiteral(".png"));
    const bool saved = form.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillo_screenshots <folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    quillo::EnsureDocumentsFolder();

    int failures = 0;
    {
        quillo::TMainForm form(std::make_unique<QuietPrompts>());
        form.DisableLaunchTask();
        form.FormCreate();
        form.show();
        failures += !Shot(form, out, QStringLiteral("00-welcome"));

        form.ButtonStart->click();
        failures += !Shot(form, out, QStringLiteral("01-create-database"));
        form.ButtonInputPwd->click();
        for (const char* text : {"# 购物清单\n牛奶、面包", "# Meeting notes\nMonday 10:00",
                                 "# 旅行计划\n东京 五天"}) {
            quillo::QuRecord record;
            record.doc = QString::fromUtf8(text);
            form.Data().CreateRecord(record);
        }
        form.ListRecords(0, QString());
        failures += !Shot(form, out, QStringLiteral("02-record-list"));

        form.ShowToast(QStringLiteral("msgCreateDbFailed"));
        failures += !Shot(form, out, QStringLiteral("03-toast"));
        form.TimerMessageTimer();

        form.ShowDrawer();
        failures += !Shot(form, out, QStringLiteral("04-drawer"));
        form.HideDrawer();

        const struct {
            int code;
            const char* name;
        } pages[] = {
            {1, "05-open-database"},     {3, "06-new-file-name"},   {8, "07-record-view"},
            {9, "08-record-edit"},       {10, "09-tags"},           {11, "10-record-lock"},
            {12, "11-database-password"}, {13, "12-notebooks"},     {14, "13-options"},
            {19, "14-sync"},              {22, "15-about"},
        };
        for (const auto& page : pages) {
            form.ShowPage(page.code);
            failures += !Shot(form, out, QLatin1String(page.name));
        }
        form.ShowPage(1);
        form.EditInputPwd->setText(QStringLiteral("wrong"));
        form.ShowToast(QStringLiteral("password-needed"));
        failures += !Shot(form, out, QStringLiteral("16-wrong-password"));

        // A large window keeps its pages to a readable width.
        form.resize(1100, 700);
        form.ShowPage(7);
        failures += !Shot(form, out, QStringLiteral("19-large-list"));
        form.ShowPage(12);
        failures += !Shot(form, out, QStringLiteral("20-large-password"));
        form.resize(379, 564);

        // Stock dialogs over the window, in its language and look.
        {
            QMessageBox box(QMessageBox::Question, form.windowTitle(), form.OldVersionText(17),
                            QMessageBox::Ok | QMessageBox::Cancel, &form);
            box.show();
            failures += !Shot(box, out, QStringLiteral("17-question"));
        }
        {
            QFileDialog dialog(&form);
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setNameFilter(QStringLiteral("Quillo database (*.qudbx db.qu);;All files (*)"));
            dialog.setDirectory(QFileInfo(quillo::GetDocumentPath(QStringLiteral("db.qu"))).absolutePath());
            dialog.show();
            failures += !Shot(dialog, out, QStringLiteral("18-file-dialog"));
        }
        form.close();
    }
    std::printf("%s\n", qPrintable(out.absolutePath()));
    return failures == 0 ? 0 : 1;
}
