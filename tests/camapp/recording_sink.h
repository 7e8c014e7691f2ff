/*
 * Installs itself as the message sink for its lifetime, appends every message and question to
 * public lists that tests compare, and answers questions from values the test queues beforehand.
 */
#pragma once
// Records message boxes instead of showing them; answers questions from a queue.
#include <QList>
#include <QStringList>

#include "shell/message_sink.h"

class RecordingSink : public tarn::app::MessageSink {
public:
    // Installs itself on construction and installs null on destruction.
    RecordingSink() { install(this); }
    ~RecordingSink() override { install(nullptr); }

    void inform(QWidget*, const QString& text, const QString& caption) override {
        texts << text;
        captions << caption;
    }
    void warn(QWidget*, const QString& text, const QString&) override {
        texts << text;
        // Warnings carry no caption here; an empty one is recorded so captions stays index-aligned
        // with texts.
        captions << QString();
    }
    bool askYesNo(QWidget*, const QString& text, const QString&) override {
        questions << text;
        // Each queued answer is used once, in order; an empty queue answers no.
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    Answer askYesNoCancel(QWidget*, const QString& text, const QString&) override {
        questions << text;
        // Three-way questions are always cancelled, whatever is queued.
        return Answer::Cancel;
    }

    int chooseItem(QWidget*, const QString& text, const QStringList& items, const QString&) override {
        questions << text;
        offered << items;
        // -1 when no choice is queued.
        return choices.isEmpty() ? -1 : choices.takeFirst();
    }

    QStringList texts;
    QStringList captions;
    QStringList questions;
    QList<bool> answers;
    QList<QStringList> offered;
    QList<int> choices;
};
