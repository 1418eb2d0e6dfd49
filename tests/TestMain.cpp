#include "TestSupport.h"

#include <string>

void FailOnMessageBox() {
    Application->OnMessageBox = [](const String& text, const String&, UINT) {
        ADD_FAILURE() << "unexpected message box: " << std::string(text.begin(), text.end());
        return IDOK;
    };
}

MessageBoxRecorder::~MessageBoxRecorder() {
    FailOnMessageBox();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    FailOnMessageBox();
    return RUN_ALL_TESTS();
}
