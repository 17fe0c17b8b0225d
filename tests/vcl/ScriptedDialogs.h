#pragma once

#include "Dialogs.h"
#include "ScriptedPrintDialogs.h"

#include <deque>
#include <optional>
#include <vector>

/// One message box as the window asked for it.
struct ShownMessage {
    MessageContext context;
    MessageKind kind;
    QString text;
    MessageButtons buttons;
};

/// Stands in for the dialogs: records every message and answers from scripts. A question
/// with no scripted answer gets "No"; a folder picker with none, or with a null text, is
/// cancelled.
class ScriptedDialogs : public Dialogs {
public:
    std::vector<ShownMessage> messages;
    std::deque<MessageAnswer> answers;
    std::deque<QString> folders;
    std::vector<QString> captions;
    ScriptedPrintDialogs print;

    void reset()
    {
        messages.clear();
        answers.clear();
        folders.clear();
        captions.clear();
    }

    bool shown(MessageContext context) const
    {
        for (const ShownMessage& message : messages)
            if (message.context == context)
                return true;
        return false;
    }

    MessageAnswer messageDlg(MessageContext context, MessageKind kind, const QString& text,
                             MessageButtons buttons) override
    {
        messages.push_back({context, kind, text, buttons});
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (answers.empty())
            return MessageAnswer::No;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> selectDirectory(const QString& caption, const QString&) override
    {
        captions.push_back(caption);
        if (folders.empty())
            return std::nullopt;
        const QString folder = folders.front();
        folders.pop_front();
        if (folder.isNull())
            return std::nullopt;
        return folder;
    }

    PrintDialogs& printDialogs() override { return print; }
};
