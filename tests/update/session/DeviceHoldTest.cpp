// Update pressed while another program of ours holds the receiver.
#include "SessionFixture.h"

namespace {

TEST_F(SessionTest, UpdateWhileAnotherProgramHoldsTheReceiverWritesNothing) {
    Start();
    ASSERT_TRUE(window->WaitFor([] { return cur_devVersion.load() != VERSION_UNKNOWN; }));
    ASSERT_TRUE(WaitForWorkers());
    const std::wstring file = WriteImage(sim::ImageBuilder::OneSection(100, sim::VersionWord(107)));
    const uint64_t messages = platform->ReceiverSnapshot().Counters().messages;

    platform->SetHeldElsewhere(true);
    window->ChooseFile(file);
    window->AnswerPrompt(PromptAnswer::Ok); // the busy note
    EXPECT_FALSE(window->OnBtnUpdate());
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().messages, messages);
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().updateRequests, 0u);
    ASSERT_EQ(window->Prompts().size(), 1u);
    EXPECT_NE(window->Prompts()[0].text.find(L"in use by another program"), std::wstring::npos);
    EXPECT_TRUE(window->FileDialogs().empty());
    EXPECT_EQ(window->SessionsStarted(), 0);
    // Busy is not absent: the receiver stays shown, Update stays usable.
    EXPECT_EQ(window->DeviceStates().back(), true);
    EXPECT_EQ(window->UpdateButtonCalls().back(), true);

    // Free again: the same press goes through.
    platform->SetHeldElsewhere(false);
    ASSERT_TRUE(RunUpdate(file));
    EXPECT_EQ(PromptTexts().back(), kSuccess);
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().updateRequests, 1u);
}

} // namespace
