/*
 * Builds the profile page: two name fields, a wrapping row of language chips followed by an add
 * button, and a Continue button that saves the profile and moves to the next step. m_languages is
 * the single record of the choice; every change goes through rebuildChips, which recreates the
 * chips, puts the add button back while fewer than maximumLanguages are chosen, rewrites the Tab
 * order and refreshes Continue. The add button opens a LanguageListView overlay centred on the
 * page. A pick reaches addLanguage and "Done" reaches closeChooser; both paths close the overlay
 * and return focus to the page, whose content is disabled while the overlay is open.
 */
#include "LanguagePickerStep.h"

#include "Analytics.h"
#include "FlowLayout.h"
#include "LanguageListView.h"
#include "OnboardingButton.h"
#include "OnboardingServices.h"
#include "OnboardingStyle.h"
#include "SettingsKeys.h"
#include "SupportedLanguages.h"
#include "SymbolIcons.h"
#include "UserDefaults.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One chosen language on a green pill, with its remove button.
class LanguageChip : public QWidget {
public:
    // onDelete is moved into the remove button's click handler and is called only from there. The
    // page passes a lambda that removes this chip's language, so a click ends in a rebuild that
    // discards this very chip.
    LanguageChip(const QString& language, std::function<void()> onDelete)
    {
        setObjectName(QStringLiteral("languageChip"));
        setAccessibleName(language);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 8, 4);
        row->setSpacing(4);
        auto* name = new QLabel(language);
        name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        row->addWidget(name);
        auto* remove = new QToolButton;
        remove->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), Qt::white, 14));
        remove->setAccessibleName(tr("Remove %1").arg(language));
        remove->setToolTip(remove->accessibleName());
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFocusPolicy(Qt::StrongFocus);
        remove->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: 1px solid transparent;"
                                             " border-radius: 8px; padding: 0px; }"));
        row->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
    }

protected:
    // The label and the remove button have transparent backgrounds, so this green fill behind them
    // is the whole pill; its 8-pixel corners match the remove button's radius.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OnboardingStyle::accentGreen());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Returns a copy of supportedLanguages() sorted by the second element, the name; stable_sort keeps
// table order among equal names. QString's operator< compares UTF-16 code units, not by locale, so
// "Zulu" sorts before "afrikaans".
QList<QPair<QString, QString>> LanguagePickerStep::chooserLanguages()
{
    QList<QPair<QString, QString>> list = supportedLanguages();
    // Plain code-point order, as the stored names are compared.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return list;
}

// Everything but the chooser lives in m_content, the only item of the outer layout. The chooser is
// a direct child of the step, so disabling m_content while it is open leaves the chooser itself
// enabled.
LanguagePickerStep::LanguagePickerStep(OnboardingServices& services, QWidget* parent)
    : OnboardingStepView(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("languagePickerStep"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    outer->addWidget(m_content);

    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addStretch();
    column->addWidget(OnboardingStyle::label(tr("Tell us about yourself"), ViewKit::systemFont(22, QFont::Bold)));

    m_firstName = OnboardingStyle::field(tr("First name"));
    m_firstName->setObjectName(QStringLiteral("firstNameField"));
    m_lastName = OnboardingStyle::field(tr("Last name"));
    m_lastName->setObjectName(QStringLiteral("lastNameField"));
    column->addWidget(m_firstName);
    column->addWidget(m_lastName);

    auto* heading = OnboardingStyle::label(
        tr("Languages you will speak and transcribe (up to %1)").arg(maximumLanguages),
        ViewKit::systemFont(13, QFont::DemiBold));
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(heading);

    m_flow = new HFlow;
    column->addWidget(m_flow);

    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addLanguage"));
    m_add->setAccessibleName(tr("Add new language"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFont(ViewKit::systemFont(12));
    m_add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_add->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,102); background: rgba(255,255,255,13); border: 1px solid transparent;"
        " border-radius: 8px; padding: 6px 8px; outline: none; }"
        "QPushButton:hover { color: rgba(255,255,255,204); background: rgba(255,255,255,26); }"
        "QPushButton:focus { color: rgba(255,255,255,204); }"));
    connect(m_add, &QPushButton::clicked, this, &LanguagePickerStep::showChooser);

    column->addStretch();
    m_continue = new OnboardingButton(tr("Continue"), QString(), QColor(255, 255, 255, 26));
    m_continue->setObjectName(QStringLiteral("profileContinue"));
    m_continue->setAccessibleName(tr("Continue"));
    column->addWidget(m_continue);

    connect(m_firstName, &QLineEdit::textChanged, this, &LanguagePickerStep::updateContinue);
    connect(m_lastName, &QLineEdit::textChanged, this, &LanguagePickerStep::updateContinue);
    // Continue cannot fire while canContinue() is false, because updateContinue disables it;
    // saving comes before moving on so the next step finds the profile stored.
    connect(m_continue, &QAbstractButton::clicked, this, [this] {
        saveProfile();
        moveToNextStep();
    });
    // Places the initial English chip, the add button and the Tab order; Continue starts disabled
    // because both name fields are empty.
    rebuildChips();
}

bool LanguagePickerStep::canContinue() const
{
    // Not trimmed: a name of blanks counts as given.
    return !m_firstName->text().isEmpty() && !m_lastName->text().isEmpty() && !m_languages.isEmpty();
}

// A duplicate name, or any pick once maximumLanguages are chosen, is ignored without a message.
// The chooser is closed in every case, so any pick ends it.
void LanguagePickerStep::addLanguage(const QString& name)
{
    if (!m_languages.contains(name) && m_languages.size() < maximumLanguages) {
        m_languages << name;
        rebuildChips();
    }
    closeChooser();
}

void LanguagePickerStep::removeLanguage(const QString& name)
{
    // removeOne drops only the first match; addLanguage refuses duplicates, so there is at most
    // one. Nothing is rebuilt for an unknown name.
    if (m_languages.removeOne(name))
        rebuildChips();
}

// The names are stored exactly as typed, blanks included. Defaults are always written; the
// analytics identity is told only when it has a non-empty distinct id.
void LanguagePickerStep::saveProfile()
{
    UserDefaults& defaults = m_services.defaults;
    defaults.setString(SettingsKeys::userFirstName, m_firstName->text());
    defaults.setString(SettingsKeys::userLastName, m_lastName->text());
    defaults.setStringArray(SettingsKeys::userPreferredLanguages, m_languages);
    const QString id = m_services.analytics.distinctId();
    if (!id.isEmpty()) {
        m_services.analytics.identify(id,
            {{QStringLiteral("first_name"), m_firstName->text()}, {QStringLiteral("last_name"), m_lastName->text()},
                {QStringLiteral("preferred_languages"), m_languages}});
    }
}

void LanguagePickerStep::rebuildChips()
{
    // The chips' remove buttons are rebuilt: keep the keyboard in the row when it was there.
    const bool hadFocus = m_flow->isAncestorOf(focusWidget());
    // takeAt(0) until null empties the layout. m_add is taken out but kept for reinsertion. Chips
    // are hidden at once but deleted later, because the click on a chip's own remove button can be
    // what started this rebuild.
    while (QLayoutItem* item = m_flow->flowLayout()->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget && widget != m_add) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees the layout item only; the widget is handled above.
        delete item;
    }
    for (const QString& language : std::as_const(m_languages)) {
        m_flow->addWidget(new LanguageChip(language, [this, language] { removeLanguage(language); }));
    }
    m_add->setText(m_languages.isEmpty() ? tr("+ Add new language") : QStringLiteral("+"));
    // At the cap the add button stays out of the layout and is hidden. With 4 languages, for
    // example, it is added after the fourth chip; with 5 it is gone.
    if (m_languages.size() < maximumLanguages)
        m_flow->addWidget(m_add);
    m_add->setVisible(m_languages.size() < maximumLanguages);
    // New chips would land at the end of the Tab chain: put it in reading order.
    QList<QWidget*> order{m_firstName, m_lastName};
    for (int i = 0; i < m_flow->flowLayout()->count(); ++i)
        if (QWidget* item = m_flow->flowLayout()->itemAt(i)->widget())
            order += item == m_add ? QList<QWidget*>{m_add} : item->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    order << m_continue;
    order.removeIf([](QWidget* widget) { return !(widget->focusPolicy() & Qt::TabFocus); });
    // Links each widget to the next, giving first name, last name, the remove buttons in chip
    // order, the add button if shown, then Continue.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Focus was on a remove button that has just been deleted; it moves to the add button. At the
    // cap the add button is hidden and focus is left alone.
    if (hadFocus && m_add->isVisible())
        m_add->setFocus();
    updateContinue();
}

void LanguagePickerStep::updateContinue()
{
    const bool enabled = canContinue();
    m_continue->setEnabled(enabled);
    // A disabled Continue is drawn at 80% opacity rather than full.
    OnboardingStyle::setOpacity(m_continue, enabled ? 1.0 : 0.8);
}

void LanguagePickerStep::showChooser()
{
    // A second call while the chooser is open does nothing.
    if (m_chooser)
        return;
    // The chosen names go in so the list offers only the languages not chosen yet.
    m_chooser = new LanguageListView(chooserLanguages(), m_languages, this);
    connect(m_chooser, &LanguageListView::languageSelected, this, &LanguagePickerStep::addLanguage);
    connect(m_chooser, &LanguageListView::finished, this, &LanguagePickerStep::closeChooser);
    // The page behind takes no keys or clicks while the chooser is up.
    m_content->setEnabled(false);
    // Centred on the page. Only the vertical offset is clamped at 0, so a chooser taller than the
    // page is pinned to the top: page 600 by 400 with a 400 by 500 chooser gives x = 100, y =
    // max(0, -50) = 0.
    m_chooser->move((width() - m_chooser->width()) / 2, qMax(0, (height() - m_chooser->height()) / 2));
    m_chooser->show();
    m_chooser->raise();
    m_chooser->searchField()->setFocus(Qt::OtherFocusReason);
}

void LanguagePickerStep::closeChooser()
{
    // addLanguage closes the chooser and the chooser may also send finished, so this can run
    // twice; the null check makes the second call a no-op.
    if (!m_chooser)
        return;
    LanguageListView* chooser = m_chooser;
    // Cleared before the chooser goes away so re-entrant calls see it as closed; deleteLater,
    // because this usually runs inside one of the chooser's own signals.
    m_chooser = nullptr;
    chooser->hide();
    chooser->deleteLater();
    m_content->setEnabled(true);
    // Focus goes back to the add button, or to Continue when the cap has hidden the add button.
    m_add->isVisible() ? m_add->setFocus(Qt::OtherFocusReason) : m_continue->setFocus(Qt::OtherFocusReason);
}

void LanguagePickerStep::resizeEvent(QResizeEvent* event)
{
    OnboardingStepView::resizeEvent(event);
    // Re-centres an open chooser with the same formula as showChooser.
    if (m_chooser)
        m_chooser->move((width() - m_chooser->width()) / 2, qMax(0, (height() - m_chooser->height()) / 2));
}
