#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>
#include <optional>

// The support-files table's rows: the names of the files in the shown command's "Support
// Files" folder, as last read. Editing a name in place asks the rename handler; the rows
// change only when the folder is read again.
class SupportFilesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using RenameHandler = std::function<void(const QString &oldName, const QString &newName)>;

    explicit SupportFilesModel(QObject *parent = nullptr);

    // Absent: no command is shown (nothing, or a submenu, is selected).
    void setNames(const std::optional<QStringList> &names);
    const std::optional<QStringList> &names() const { return m_names; }
    QString nameAt(int row) const;
    int rowOfName(const QString &name) const;

    void setRenameHandler(RenameHandler handler) { m_renameHandler = std::move(handler); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::optional<QStringList> m_names;
    RenameHandler m_renameHandler;
};
