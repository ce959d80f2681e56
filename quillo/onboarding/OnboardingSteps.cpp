/*
 * Builds the nine onboarding pages in step order and hands them to the window, which takes them
 * over and asserts the count. The three practice pages are real only when both practiceFix and
 * practiceVoice are present. Otherwise each is a titled PlaceholderStep, so the list has nine
 * entries either way.
 */
#include "OnboardingServices.h"

#include "AccessibilityService.h"
#include "AudioInput.h"
#include "LanguagePickerStep.h"
#include "MicrophonePermissionsView.h"
#include "PromptShortcutStep.h"
#include "TextFixPractice.h"
#include "VoicePractice.h"
#include "FinalPractice.h"
#include "Permissions.h"
#include "PermissionsView.h"
#include "PlaceholderStep.h"
#include "PracticeDictation.h"
#include "Platform.h"
#include "ShortcutRegistry.h"
#include "ReferralSourceStep.h"
#include "WelcomeStep.h"

QList<OnboardingStepView*> createOnboardingSteps(OnboardingServices& services)
{
    OnboardingStepView* fixPractice = nullptr;
    OnboardingStepView* voicePractice = nullptr;
    OnboardingStepView* finalPractice = nullptr;
    // Both are needed because the final practice uses practiceFix together with a voice dictation.
    if (services.practiceFix && services.practiceVoice) {
        const PracticeVoice& voice = *services.practiceVoice;
        // Each voice page has a dictation of its own, living as long as the page: a transcript that
        // comes after its page was left never lands on the next one.
        auto* voiceDictation = new PracticeDictation(voice.services, voice.holdKey);
        auto* finalDictation = new PracticeDictation(voice.services, voice.holdKey);
        fixPractice = new TextFixPractice(*services.practiceFix, services.defaults, &services.analytics);
        voicePractice = new VoicePractice(*voiceDictation, voice, services.defaults, &services.analytics);
        finalPractice = new FinalPractice(*services.practiceFix, *finalDictation, voice, services.defaults);
        // The dictations are parented only after their pages exist, tying each one's lifetime to
        // its page. The pages themselves have no parent yet.
        voiceDictation->setParent(voicePractice);
        finalDictation->setParent(finalPractice);
    } else {
        fixPractice = new PlaceholderStep(PlaceholderStep::tr("Try fixing some text"));
        voicePractice = new PlaceholderStep(PlaceholderStep::tr("Try dictating"));
        finalPractice = new PlaceholderStep(PlaceholderStep::tr("Put it all together"));
    }

    // The order must match OnboardingStep's raw values, because the window indexes this list by
    // int(step).
    return {
        new WelcomeStep(services),
        new PermissionsView(*services.platform.permissions, *services.platform.accessibility,
            services.platform.windows.get()),
        new MicrophonePermissionsView(*services.platform.audioInputs),
        new PromptShortcutStep(*services.platform.shortcuts, services.defaults),
        fixPractice,
        voicePractice,
        finalPractice,
        new ReferralSourceStep(services),
        new LanguagePickerStep(services),
    };
}
