#pragma once

#include <QDialog>

// The About Tavi Workbench window: the icon, the name, the version and what it is for.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);
    ~AboutBox() override;
};
