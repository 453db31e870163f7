// Test tool for the desktop test: makes a notebook of one record with one
// saved version in the program folder of $HOME, leaves the settings of a
// later run that opens it with the window at the left and top given, and
// prints where the record's menu button lies in the window: "x y", in the
// window's own coordinates at scale 1. The window itself measures it, on the
// offscreen platform, so the desktop test clicks where the program draws it.
#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"
#include "ui/list/RecordListView.h"
#include "ui/window/MainForm.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool MakeNotebook(const QString& path)
{
    quillo::db::Connection connection;
    quillo::db::Security security;
    quillo::QuData data(&connection, &security);
    if (!data.CreateDatabase(QString::fromUtf8(quillo::sql::kCreateScript), path, QString())
        || !data.OpenDatabase(QString::fromUtf8(quillo::sql::kUpgradeScript), path, QString()))
        return false;
    quillo::QuRecord record;
    record.doc = QStringLiteral("# Docked\nthe first text");
    if (data.CreateRecord(record) != quillo::QuResultDone)
        return false;
    record.doc = QStringLiteral("# Docked\nthe second text");
    return data.UpdateRecord(record) == quillo::QuResultDone;
}

void WriteSettings(const QString& path, int left, int top)
{
    quillo::QuUiState state;
    quillo::LoadSaveUiState(state, true);
    state.FirstRun = false;
    state.Path = path;
    state.Left = left;
    state.Top = top;
    quillo::LoadSaveUiState(state, false);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_SCALE_FACTOR");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillo_docked_notebook <left> <top>\n");
        return 2;
    }
    const int left = std::atoi(argv[1]);
    const int top = std::atoi(argv[2]);
    quillo::EnsureDocumentsFolder();
    const QString path = quillo::GetDocumentPath(QStringLiteral("docked.qudbx"));
    if (!MakeNotebook(path)) {
        std::fprintf(stderr, "could not make the notebook\n");
        return 1;
    }
    WriteSettings(path, left, top);
    QPoint button;
    {
        quillo::TMainForm form;
        form.DisableLaunchTask();
        form.FormCreate();
        form.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        quillo::QuRecordListView* list = form.findChild<quillo::QuRecordListView*>(QStringLiteral("ListViewRecords"));
        if (!form.Data().IsOpen() || list->model()->rowCount() < 1) {
            std::fprintf(stderr, "the notebook did not open in the window\n");
            return 1;
        }
        button = list->viewport()->mapTo(&form, list->RowLayout(0).accessory.center());
        form.Shell().FormDestroy();
    }
    // The window saved its own state as it closed: the settings are written again.
    WriteSettings(path, left, top);
    std::printf("%d %d\n", button.x(), button.y());
    return 0;
}
