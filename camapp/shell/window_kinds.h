#pragma once
#include <map>

#include "shell/document_template.h"

namespace tarn::app {

// Which window each document template opens. The program fills it in from
// outside the shell (main.cpp), so the shell knows no window folder.
class WindowKinds {
public:
    void add(int templateId, DocumentTemplate::Factory factory) { factories_[templateId] = std::move(factory); }
    DocumentTemplate::Factory find(int templateId) const {
        const auto it = factories_.find(templateId);
        return it == factories_.end() ? DocumentTemplate::Factory{} : it->second;
    }

private:
    std::map<int, DocumentTemplate::Factory> factories_;
};

}  // namespace tarn::app
