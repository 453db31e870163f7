// A password copied from the note page's revealed password field: marked
// secret for clipboard managers and cleared after the delay the settings
// give, unless something else was copied since.
#include "EditorTestSupport.h"

#include "platform/env/IniFile.h"
#include "settings/Settings.h"
#include "ui/desktop/SecretCopyGuard.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

#include <functional>

namespace quillo::test {
namespace {

const QString kPassword = QStringLiteral("correct-horse-battery-staple-42");

class SecretCopyTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorWindowTest::SetUp());
        ASSERT_TRUE(env::IniWriteInt(GetIniPath(), QStringLiteral("Config"),
                                     QStringLiteral("ClipboardClearSeconds"), 1));
        QGuiApplication::clipboard()->clear();
        ASSERT_NO_FATAL_FAILURE(Edit(Store(QStringLiteral("bank"), QString(), QStringLiteral("me"), kPassword)));
        guard = EditPwd(f())->findChild<QuSecretCopyGuard*>();
        ASSERT_NE(guard, nullptr);
    }
    // Shows the password in clear and selects it, as the user would.
    void RevealAndSelect()
    {
        auto* reveal = qobject_cast<QAction*>(EditPwd(f())->property("quRevealAction").value<QObject*>());
        ASSERT_NE(reveal, nullptr);
        // Other roads mask the edit without letting the button go.
        reveal->setChecked(false);
        reveal->setChecked(true);
        ASSERT_EQ(EditPwd(f())->echoMode(), QLineEdit::Normal);
        EditPwd(f())->setFocus(Qt::MouseFocusReason);
        EditPwd(f())->selectAll();
    }
    static QString Hint()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? QString::fromLatin1(data->data(QLatin1String(kPasswordHintFormat))) : QString();
    }
    QuSecretCopyGuard* guard = nullptr;
};

TEST_F(SecretCopyTest, ACopyIsMarkedSecretAndClearedAfterTheDelay)
{
    const struct {
        const char* name;
        std::function<void(QLineEdit*)> copy;
    } cases[] = {
        {"Ctrl+C", [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+X", [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier); }},
        // What the edit's context menu runs.
        {"menu copy", [](QLineEdit* edit) { edit->copy(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditPwd(f())->setText(kPassword);
        ASSERT_NO_FATAL_FAILURE(RevealAndSelect());
        c.copy(EditPwd(f()));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kPassword);
        EXPECT_EQ(Hint(), QStringLiteral("secret"));

        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        QSignalSpy expired(guard, &QuSecretCopyGuard::CopyExpired);
        ASSERT_TRUE(expired.wait(20000));
        EXPECT_TRUE(expired.first().at(1).toBool());
        EXPECT_GE(changed.count(), 1);
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    }
}

TEST_F(SecretCopyTest, WhatWasCopiedSinceIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(RevealAndSelect());
    EditPwd(f())->copy();
    ASSERT_EQ(Hint(), QStringLiteral("secret"));
    // The user copies a note's text afterwards, even one equal to the
    // password: no longer the marked copy.
    for (const QString& later : {QStringLiteral("a line of the note copied later"), kPassword}) {
        SCOPED_TRACE(later.toStdString());
        EditPwd(f())->setFocus(Qt::MouseFocusReason);
        EditPwd(f())->selectAll();
        EditPwd(f())->copy();
        MemoDoc(f())->setPlainText(later);
        MemoDoc(f())->setFocus(Qt::MouseFocusReason);
        MemoDoc(f())->selectAll();
        MemoDoc(f())->copy();
        ASSERT_EQ(QGuiApplication::clipboard()->text(), later);
        EXPECT_TRUE(Hint().isEmpty());

        QSignalSpy expired(guard, &QuSecretCopyGuard::CopyExpired);
        ASSERT_TRUE(expired.wait(20000));
        EXPECT_FALSE(expired.first().at(1).toBool());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), later);
    }
}

// The password-page edit is also the file-name row: a name typed there is
// plain text, only a password shown by its reveal button is a secret.
TEST_F(SecretCopyTest, OnlyARevealedPasswordOfThePasswordPageIsMarked)
{
    QLineEdit* edit = Child<QLineEdit>(f(), "EditInputPwd");
    auto* reveal = qobject_cast<QAction*>(edit->property("quRevealAction").value<QObject*>());
    ASSERT_NE(reveal, nullptr);
    const struct {
        const char* name;
        int page;
        bool revealed;
        QString text;
        QString hint;
    } cases[] = {
        {"the file-name row", QuPageNewFileName, false, QStringLiteral("notebook-file-name-for-work"), QString()},
        {"a record password shown", QuPageRecordPassword, true, kPassword, QStringLiteral("secret")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f().ShowPage(c.page);
        if (c.revealed)
            reveal->trigger();
        ASSERT_EQ(edit->echoMode(), QLineEdit::Normal);
        edit->setText(c.text);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        edit->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
        EXPECT_EQ(Hint(), c.hint);
    }
}

} // namespace
} // namespace quillo::test
