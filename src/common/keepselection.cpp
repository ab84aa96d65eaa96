/*
 * Re-selects a row whenever the selection becomes empty: the current row, else the first, clamped
 * to the last.
 */
#include "keepselection.h"

#include <QListWidget>

void keepSelection(QListWidget *list)
{
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
        if (list->count() == 0 || !list->selectedItems().isEmpty())
            return;
        const int row = list->currentRow() >= 0 ? list->currentRow() : 0;
        list->setCurrentRow(qMin(row, list->count() - 1), QItemSelectionModel::ClearAndSelect);
    });
}
