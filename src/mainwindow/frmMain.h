#pragma once
#include "platform/datepicker.h"
#include "serverlink/goonline.h"
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QStatusBar;
class QToolButton;
class QTimer;
class QTreeView;
class ResultList;

// The window the program starts and ends with: the search form, the result list, the chosen
// books and the help text. Every other window is a modal child of it.
class frmMain : public QWidget, public OnlineHost {
    Q_OBJECT
public:
    // The load: raises AppError when the catalog cannot be read (UpdateCaption).
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // Rewrites the caption from the catalog's newest record; raises AppError.
    void UpdateCaption();
    // Sets every row's check mark from g_sSelectedBooks and updates the count display.
    void ApplySelection();
    static QString HelpText();

    // The first-activation mark: empty after the load, "*" once the version check has run.
    QString tag() const { return m_sTag; }
    void setTag(const QString &tag) { m_sTag = tag; }

    // The book of the list's selected row, if a row is selected.
    std::optional<qint32> selectedBookId() const;
    // Small icon of the row that shows the book (1 not on disk, 2 on disk); no row, no change.
    void setBookIcon(qint32 bookId, int icon);
    // Text of status panel "kStatus" or "kBooks".
    QString panelText(const QString &key) const;
    void setPanelText(const QString &key, const QString &text);

    // OnlineHost
    void setStatusText(const QString &text) override;
    void setSyncCommand(const QString &caption, const QString &tooltip) override;
    void closeMainWindow() override;

public slots:
    // Runs the search and fills the list (cmdRefresh, Enter in a filter box, the date picker,
    // mnuRefresh, a double-click on the help). Ignored while a search is under way.
    void Search();
    // Empties the three filter boxes; no search.
    void Clear();

    // Commands whose work lives with the synchronization, the download and the export.
    void cmdSync_Click();
    void mnuSync_Click();
    // The selected row's book: mnuView, a double-click or Enter in the list.
    void openSelectedBook();
    void cmdBooks_Click();
    // Ctrl+,: the settings window of the options beyond the standard behaviour.
    void openSettings();
    // A double-click on a status panel ("kStatus" or "kBooks") and the panel's text.
    void objStatus_PanelDblClick(const QString &key, const QString &text);

signals:
    // A search has ended, with rows, without, or with an error.
    void searchFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void fitCaptionLabels();
    void layoutControls();
    void firstActivation();
    void columnClick(int position);
    void itemCheck(int row, bool checked);
    void updateCountDisplay();
    // The search itself; typed: started by the search-as-you-type timer, the focus stays.
    void runSearch(bool typed);
    // A change of the filter by the user (a box edited, the date picker changed): with
    // SearchAsYouType, a search 150 ms after the last one.
    void filterEdited();
    void saveFilter();
    void deleteTemporaryFiles();

    QString m_sTag;
    bool m_bSearching = false;
    bool m_storeStarted = false;
    bool m_bLoading = true;
    QTimer *m_typedSearch = nullptr; // SearchAsYouType: fires once the user pauses
    quint64 m_filterEdits = 0;       // changes of the filter while SearchAsYouType is on

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *txtA = nullptr;
    QLineEdit *txtT = nullptr;
    QLineEdit *txtS = nullptr;
    platform::DatePicker *objDTPicker = nullptr;
    QToolButton *cmdRefresh = nullptr;
    QToolButton *cmdClear = nullptr;
    QToolButton *cmdBooks = nullptr;
    QToolButton *cmdSync = nullptr;
    ResultList *m_list = nullptr;
    QTreeView *lstBooks = nullptr; // the list's view
    QStatusBar *objStatus = nullptr;
    QLabel *m_panelStatus = nullptr; // "kStatus"
    QLabel *m_panelBooks = nullptr;  // "kBooks"
    QMenu *mnuPopup = nullptr;
    QAction *mnuView = nullptr;
    QAction *mnuSep2 = nullptr;
    QAction *mnuRefresh = nullptr;
    QAction *mnuClear = nullptr;
    QAction *mnuSep1 = nullptr;
    QAction *mnuSync = nullptr;
};
