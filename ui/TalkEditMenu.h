#pragma once
// The edit menu of the talk page's three rich edits: 1 "剪切", 2 "复制", 3 "粘贴",
// 4 "删除", 5 a separator, 6 "全选", 7 "清空", each action carrying its number as data,
// in the kit's context-menu look. What is enabled depends on the edit.

class QMenu;
class QWidget;

enum class TalkEditKind {
    Notice, // copy and select all only
    Chat,   // cut, copy, paste and clear
    Input,  // everything
};

// A new menu owned by pOwner that deletes itself when it closes.
QMenu* CreateTalkEditMenu(QWidget* pOwner, TalkEditKind kind);
