// The stream chooser: a run data's folders and substreams with tick boxes; OK gives the ticked substreams.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QStyle>
#include <cstdint>
#include <list>
#include <map>
#include <string>

class CV7RunData;
class CV7TreeNode;
class QTreeWidget;
class QTreeWidgetItem;

class CSelectStreams : public QDialog
{
    Q_OBJECT

public:
    // Kind filter bits: which substreams are listed.
    static constexpr std::uint16_t kListText = 1;
    static constexpr std::uint16_t kListWaveforms = 2;

    // An empty prompt keeps the caption "Select Streams to Plot".
    explicit CSelectStreams(const std::string& prompt = std::string(), QWidget* parent = nullptr);

    // Set by the caller before the dialog runs.
    std::uint16_t m_nKindFilter = 0xFFFF;
    CV7RunData* m_pRunData = nullptr;
    // On entry the nodes shown ticked; after OK the ticked substreams in tree order.
    std::list<CV7TreeNode*> m_Selected;
    std::string m_strPrompt;

    // Fills the tree; runs once, when the dialog is first shown.
    void OnInitDialog();
    // A click on a folder: its direct substreams take the folder's tick state.
    void OnItemClicked(QTreeWidgetItem* item);
    void accept() override;
    QTreeWidget* GetTree() const { return m_pTree; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidgetItem* Fill(CV7TreeNode* node, QTreeWidgetItem* parent);
    std::map<QStyle::StandardPixmap, QIcon> m_icons;
    void CollectTicked(QTreeWidgetItem* item);

    QTreeWidget* m_pTree;
    bool m_bInitialised = false;
};
