// The stream chooser: a run data's folders and substreams with tick boxes; OK gives the ticked substreams.
#pragma once

#include "run_data/NodeHandle.h"

#include <QDialog>
#include <QIcon>
#include <QStyle>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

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
    // On entry the nodes shown ticked; after OK the ticked substreams in tree order (those not deleted meanwhile).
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
    // Nodes one hold of the store's lock reads while the tree is filled.
    static constexpr std::size_t kRowsPerHold = 256;
    // What an item shows of its node, read under the lock; depth 0 is the root.
    struct Row;
    // The run data's folders and the substreams the filter lists, in tree order, read in pieces under the store's
    // lock (a recording may add streams meanwhile).
    std::vector<Row> ReadRows() const;
    // The items of the rows, made with the lock let go; the top one.
    QTreeWidgetItem* MakeItems(const std::vector<Row>& rows);
    const QIcon& Icon(QStyle::StandardPixmap icon);
    void CollectTicked(QTreeWidgetItem* item);

    QTreeWidget* m_pTree;
    // The listed nodes, at the index each item keeps: one may be deleted while the dialog is open.
    std::vector<CNodeHandle<CV7TreeNode>> m_nodes;
    std::map<QStyle::StandardPixmap, QIcon> m_icons;
    bool m_bInitialised = false;
};
