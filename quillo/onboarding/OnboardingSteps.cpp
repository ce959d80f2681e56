#include "OnboardingServices.h"

#include "LanguagePickerStep.h"
#include "PlaceholderStep.h"
#include "ReferralSourceStep.h"
#include "WelcomeStep.h"

QList<OnboardingStepView*> createOnboardingSteps(OnboardingServices& services)
{
    // ---- Pages still to come: each stands in with its title and a Continue button. ----
    auto* accessibility = new PlaceholderStep(PlaceholderStep::tr("Allow accessibility access"));
    auto* microphone = new PlaceholderStep(PlaceholderStep::tr("Allow microphone access"));
    auto* promptShortcut = new PlaceholderStep(PlaceholderStep::tr("Choose your prompt shortcut"));
    auto* fixPractice = new PlaceholderStep(PlaceholderStep::tr("Try fixing some text"));
    auto* voicePractice = new PlaceholderStep(PlaceholderStep::tr("Try dictating"));
    auto* finalPractice = new PlaceholderStep(PlaceholderStep::tr("Put it all together"));
    // ---- End of the stand-ins. ----

    return {
        new WelcomeStep(services),
        accessibility,
        microphone,
        promptShortcut,
        fixPractice,
        voicePractice,
        finalPractice,
        new ReferralSourceStep(services),
        new LanguagePickerStep(services),
    };
}
