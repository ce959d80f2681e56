#include "OnboardingServices.h"

#include "AccessibilityService.h"
#include "AudioInput.h"
#include "LanguagePickerStep.h"
#include "MicrophonePermissionsView.h"
#include "OnboardingStep2.h"
#include "Permissions.h"
#include "PermissionsView.h"
#include "PlaceholderStep.h"
#include "Platform.h"
#include "ShortcutRegistry.h"
#include "ReferralSourceStep.h"
#include "WelcomeStep.h"

QList<OnboardingStepView*> createOnboardingSteps(OnboardingServices& services)
{
    // ---- Pages still to come: each stands in with its title and a Continue button. ----
    auto* fixPractice = new PlaceholderStep(PlaceholderStep::tr("Try fixing some text"));
    auto* voicePractice = new PlaceholderStep(PlaceholderStep::tr("Try dictating"));
    auto* finalPractice = new PlaceholderStep(PlaceholderStep::tr("Put it all together"));
    // ---- End of the stand-ins. ----

    return {
        new WelcomeStep(services),
        new PermissionsView(*services.platform.permissions, *services.platform.accessibility),
        new MicrophonePermissionsView(*services.platform.audioInputs),
        new OnboardingStep2(*services.platform.shortcuts, services.defaults),
        fixPractice,
        voicePractice,
        finalPractice,
        new ReferralSourceStep(services),
        new LanguagePickerStep(services),
    };
}
