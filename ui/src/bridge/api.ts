// Every wrapper the pages use, by name. Window code calls these, never a command by its name.
export { appInfoApi } from './api/app_info';
export { authApi } from './api/auth';
export { chatStreamApi, conversationsApi } from './api/chat';
export { audioCheckApi, screenCaptureApi } from './api/capture';
export { cursorPrivateApi, dockDragApi, dockPrefsApi, hudDragApi, notchApi } from './api/desktop';
export { foldersApi, notesApi } from './api/notes';
export { notesService } from './api/notes_service';
export { onboardingApi } from './api/onboarding';
export { permissionsApi } from './api/permissions';
export { practiceApi, practiceVoiceApi } from './api/practice';
export { readingFollowApi } from './api/reading_follow';
export { realtimeApi } from './api/realtime';
export { resumeApi } from './api/resume';
export { settingsApi } from './api/settings';
export { updaterApi } from './api/updater';
export { windowApi } from './api/window';
