// The three bridge services with logic of their own: the microphone probe, the document picker and
// its sign-in rule, and notesService.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resumeApi } from '../../src/bridge/api/resume';
import { createNotesService } from '../../src/bridge/api/notes_service';
import { createPermissionsApi, MIC_GRANTED_ONCE_KEY, type PermissionsEnvironment } from '../../src/bridge/api/permissions';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';

function install(commands: Record<string, FakeCommand>): FakeTransport {
  const fake = new FakeTransport(commands);
  installTransport(fake);
  return fake;
}

const cannotBeCalled = () => Promise.reject('Command request_microphone_access not found');

// A page without the native permission commands: the probe opens streams through this fake.
function microphone() {
  const opened: { stopped: number }[] = [];
  const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  let mode: { kind: 'grant' } | { kind: 'fail'; name: string; message: string } | { kind: 'hang' } = { kind: 'grant' };
  let now = 1_000_000;
  let state: PermissionState | 'throws' = 'prompt';
  const store = new Map<string, string>();
  const stream = () => {
    const record = { stopped: 0 };
    opened.push(record);
    return { getTracks: () => [{ stop: () => record.stopped++ }, { stop: () => record.stopped++ }] } as unknown as MediaStream;
  };
  const getUserMedia = vi.fn(async (): Promise<MediaStream> => {
    if (mode.kind === 'grant') return stream();
    if (mode.kind === 'fail') throw Object.assign(new Error(mode.message), { name: mode.name });
    return new Promise<MediaStream>((resolve, reject) => pending.push({ resolve: () => resolve(stream()), reject }));
  });
  let hasMedia = true;
  const env: PermissionsEnvironment = {
    mediaDevices: () => (hasMedia ? { getUserMedia } : undefined),
    permissions: () => ({
      query: async () => {
        if (state === 'throws') throw new TypeError('microphone is not a permission name');
        return { state } as PermissionStatus;
      },
    }),
    storage: () => ({
      getItem: (k) => store.get(k) ?? null,
      setItem: (k, v) => void store.set(k, v),
      removeItem: (k) => void store.delete(k),
    }),
    now: () => now,
  };
  return {
    env,
    store,
    opened,
    getUserMedia,
    pending,
    grant: () => (mode = { kind: 'grant' }),
    fail: (name: string, message = `${name} happened`) => (mode = { kind: 'fail', name, message }),
    hang: () => (mode = { kind: 'hang' }),
    noMediaDevices: () => (hasMedia = false),
    permissionState: (s: PermissionState | 'throws') => (state = s),
    advance: (ms: number) => (now += ms),
  };
}

describe('requestMicrophone', () => {
  it('answers from the native command and opens no audio stream', async () => {
    const mic = microphone();
    mic.store.set(MIC_GRANTED_ONCE_KEY, 'true');
    install({ request_microphone_access: () => false });
    const permissions = createPermissionsApi(mic.env);
    await expect(permissions.requestMicrophone()).resolves.toEqual({ granted: false, reason: 'permission-denied' });
    expect(mic.store.has(MIC_GRANTED_ONCE_KEY)).toBe(false);
    expect(mic.getUserMedia).not.toHaveBeenCalled();

    install({ request_microphone_access: () => true });
    await expect(permissions.requestMicrophone()).resolves.toEqual({ granted: true });
    expect(mic.store.get(MIC_GRANTED_ONCE_KEY)).toBe('true');
    expect(mic.getUserMedia).not.toHaveBeenCalled();
  });

  it('falls back on the page when the command cannot be called, and closes the stream at once', async () => {
    const mic = microphone();
    install({ request_microphone_access: cannotBeCalled });
    await expect(createPermissionsApi(mic.env).requestMicrophone()).resolves.toEqual({ granted: true });
    expect(mic.opened).toEqual([{ stopped: 2 }]);
    expect(mic.store.get(MIC_GRANTED_ONCE_KEY)).toBe('true');
  });

  // [error name, reason, key afterwards (it starts as "true"), what a later status probe reuses]
  const table: [string, string, string | undefined, string | null][] = [
    ['NotFoundError', 'device-not-found', 'true', 'device-not-found'],
    ['DevicesNotFoundError', 'device-not-found', 'true', 'device-not-found'],
    ['NotReadableError', 'device-unavailable', 'true', 'device-unavailable'],
    ['TrackStartError', 'device-unavailable', 'true', 'device-unavailable'],
    ['AbortError', 'device-unavailable', 'true', 'device-unavailable'],
    ['NotAllowedError', 'permission-denied', undefined, 'denied'],
    ['PermissionDeniedError', 'permission-denied', undefined, 'denied'],
    ['SecurityError', 'permission-denied', undefined, 'denied'],
    ['OverconstrainedError', 'unknown', 'true', null],
    ['toString', 'unknown', 'true', null],
  ];
  it.each(table)('an in-page failure %s gives %s', async (name, reason, key, memo) => {
    const mic = microphone();
    mic.store.set(MIC_GRANTED_ONCE_KEY, 'true');
    mic.permissionState('denied'); // so that the status below goes on to the probe or its memo
    install({ request_microphone_access: cannotBeCalled, get_microphone_status: cannotBeCalled });
    const permissions = createPermissionsApi(mic.env);
    mic.fail(name, 'the platform said no');
    await expect(permissions.requestMicrophone()).resolves.toEqual({ granted: false, reason, error: 'the platform said no' });
    expect(mic.store.get(MIC_GRANTED_ONCE_KEY)).toBe(key);
    // The remembered outcome is what a status call within 15 s reads without probing again.
    mic.grant();
    const calls = mic.getUserMedia.mock.calls.length;
    const status = await permissions.getMicrophoneStatus();
    if (memo === null) {
      expect(status).toBe('granted');
      expect(mic.getUserMedia.mock.calls.length).toBe(calls + 1);
    } else {
      expect(status).toBe(memo);
      expect(mic.getUserMedia.mock.calls.length).toBe(calls);
    }
  });

  it('without navigator.mediaDevices gives "unknown" with the error message', async () => {
    const mic = microphone();
    mic.noMediaDevices();
    install({ request_microphone_access: cannotBeCalled });
    await expect(createPermissionsApi(mic.env).requestMicrophone()).resolves.toEqual({
      granted: false,
      reason: 'unknown',
      error: 'navigator.mediaDevices is not available',
    });
  });
});

describe('getMicrophoneStatus', () => {
  afterEach(() => vi.useRealTimers());

  it('returns the native answer and keeps the key in step with it', async () => {
    const mic = microphone();
    const permissions = createPermissionsApi(mic.env);
    for (const [answer, key] of [
      ['granted', 'true'],
      ['not-determined', 'true'],
      ['denied', undefined],
      ['restricted', undefined],
    ] as const) {
      install({ get_microphone_status: () => answer });
      await expect(permissions.getMicrophoneStatus({ forceProbe: true })).resolves.toBe(answer);
      expect(mic.store.get(MIC_GRANTED_ONCE_KEY)).toBe(key);
    }
    expect(mic.getUserMedia).not.toHaveBeenCalled();
  });

  it('is "not-determined" in the page without a reason to probe', async () => {
    const mic = microphone();
    install({ get_microphone_status: cannotBeCalled });
    const permissions = createPermissionsApi(mic.env);
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('not-determined');
    mic.permissionState('throws');
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('not-determined');
    expect(mic.getUserMedia).not.toHaveBeenCalled();
  });

  it('probes when the page state is granted (which sets the key)', async () => {
    const mic = microphone();
    mic.permissionState('granted');
    install({ get_microphone_status: cannotBeCalled });
    await expect(createPermissionsApi(mic.env).getMicrophoneStatus()).resolves.toBe('granted');
    expect(mic.store.get(MIC_GRANTED_ONCE_KEY)).toBe('true');
    expect(mic.getUserMedia).toHaveBeenCalledTimes(1);
  });

  it('shares one probe between concurrent callers, reuses it for 15 s, and probes again when forced', async () => {
    const mic = microphone();
    mic.store.set(MIC_GRANTED_ONCE_KEY, 'true');
    mic.hang();
    install({ get_microphone_status: cannotBeCalled });
    const permissions = createPermissionsApi(mic.env);
    const first = permissions.getMicrophoneStatus();
    const second = permissions.getMicrophoneStatus();
    await vi.waitFor(() => expect(mic.pending).toHaveLength(1));
    mic.pending[0]!.reject(Object.assign(new Error('busy'), { name: 'NotReadableError' }));
    await expect(Promise.all([first, second])).resolves.toEqual(['device-unavailable', 'device-unavailable']);
    expect(mic.getUserMedia).toHaveBeenCalledTimes(1);

    mic.grant();
    mic.advance(14_999);
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('device-unavailable');
    expect(mic.getUserMedia).toHaveBeenCalledTimes(1);
    await expect(permissions.getMicrophoneStatus({ forceProbe: true })).resolves.toBe('granted');
    expect(mic.getUserMedia).toHaveBeenCalledTimes(2);
    mic.advance(14_000);
    mic.fail('NotAllowedError');
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('granted'); // the forced probe's memo
    mic.advance(1_000);
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('denied');
    expect(mic.store.has(MIC_GRANTED_ONCE_KEY)).toBe(false);
  });

  it('settles a probe that never ends as "unknown" after 10 s and drops its late outcome', async () => {
    vi.useFakeTimers();
    const mic = microphone();
    mic.store.set(MIC_GRANTED_ONCE_KEY, 'true');
    mic.hang();
    install({ get_microphone_status: cannotBeCalled });
    const permissions = createPermissionsApi(mic.env);
    const waiting = permissions.getMicrophoneStatus();
    const joined = permissions.getMicrophoneStatus();
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void waiting.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(Promise.all([waiting, joined])).resolves.toEqual(['unknown', 'unknown']);
    expect(mic.getUserMedia).toHaveBeenCalledTimes(1);

    // The hung probe answers late: its stream is closed, its outcome changes nothing.
    mic.pending[0]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(mic.opened).toEqual([{ stopped: 2 }]);
    await expect(permissions.getMicrophoneStatus()).resolves.toBe('unknown');
    // A new probe is started once forced: the stuck one no longer stands in the way.
    mic.grant();
    await expect(permissions.getMicrophoneStatus({ forceProbe: true })).resolves.toBe('granted');
    expect(mic.getUserMedia).toHaveBeenCalledTimes(2);
  });
});

describe('resumeApi pickers', () => {
  const pickers = [
    ['pickAndUpload', 'upload_resume'],
    ['pickAndUploadAttachment', 'upload_context_attachment'],
  ] as const;

  it.each(pickers)('%s: cancel resolves to null and calls nothing', async (method) => {
    const fake = install({ 'plugin:dialog|open': () => null });
    await expect(resumeApi[method]()).resolves.toBeNull();
    expect(fake.calls.map((c) => c.command)).toEqual(['plugin:dialog|open']);
  });

  it.each(pickers)('%s: one file, the filter name and its six extensions', async (method, command) => {
    const fake = install({
      'plugin:dialog|open': () => '/home/u/cv.pdf',
      get_auth_state: () => ({ isAuthenticated: true, token: 'tok' }),
      [command]: () => ({ fileName: 'cv.pdf' }),
    });
    await expect(resumeApi[method]()).resolves.toEqual({ fileName: 'cv.pdf' });
    expect(fake.calls).toEqual([
      {
        command: 'plugin:dialog|open',
        args: {
          options: { multiple: false, filters: [{ name: 'Resume or context document', extensions: ['pdf', 'docx', 'jpg', 'jpeg', 'png', 'webp'] }] },
        },
      },
      { command: 'get_auth_state', args: {} },
      { command, args: { filePath: '/home/u/cv.pdf', token: 'tok' } },
    ]);
  });

  it('sends a Word file (any case) with token null without asking for the session', async () => {
    const fake = install({ 'plugin:dialog|open': () => '/home/u/CV.DOCX', upload_resume: () => null });
    await resumeApi.pickAndUpload();
    expect(fake.calls.map((c) => c.command)).toEqual(['plugin:dialog|open', 'upload_resume']);
    expect(fake.calls[1]!.args).toEqual({ filePath: '/home/u/CV.DOCX', token: null });
  });

  it('sends token null when the session cannot be read, and passes the native failure on', async () => {
    const fake = install({
      'plugin:dialog|open': () => '/home/u/scan.png',
      get_auth_state: () => Promise.reject('keychain locked'),
      upload_context_attachment: () =>
        Promise.reject('Sign in to transcribe an image or scanned PDF. Text-based PDF and DOCX files can be imported without a connection.'),
    });
    await expect(resumeApi.pickAndUploadAttachment()).rejects.toMatch(/^Sign in to transcribe/);
    expect(fake.calls[2]).toEqual({ command: 'upload_context_attachment', args: { filePath: '/home/u/scan.png', token: null } });
  });

  it('summarizeContext without a session fails with the sign-in message and sends nothing', async () => {
    const fake = install({ get_auth_state: () => ({ isAuthenticated: false, token: null }) });
    await expect(resumeApi.summarizeContext('Backend role')).rejects.toThrow('You need to be signed in to summarize this context.');
    expect(fake.calls.map((c) => c.command)).toEqual(['get_auth_state']);

    const signedIn = install({ get_auth_state: () => ({ isAuthenticated: true, token: 'tok' }), summarize_listen_context: () => 'Summary' });
    await expect(resumeApi.summarizeContext('Backend role')).resolves.toBe('Summary');
    expect(signedIn.calls[1]).toEqual({ command: 'summarize_listen_context', args: { token: 'tok', description: 'Backend role' } });
  });
});

describe('notesService', () => {
  let fake: FakeTransport;
  const notes = [
    { id: 'a', title: 'A' },
    { id: 'b', title: 'B' },
  ];
  beforeEach(() => {
    fake = install({ create_note: () => ({}), update_note: () => ({}), get_notes: () => notes });
  });

  it('creates manual notes with the tags joined, or none', async () => {
    const service = createNotesService();
    await service.createManualNote('T', '<p>c</p>');
    await service.createManualNote('T', '<p>c</p>', ['a', 'b']);
    expect(fake.calls.map((c) => c.args)).toEqual([
      { title: 'T', content: '<p>c</p>', noteType: 'manual', status: 'ready' },
      { title: 'T', content: '<p>c</p>', tags: 'a,b', noteType: 'manual', status: 'ready' },
    ]);
  });

  it('finds one note by id, or null', async () => {
    const service = createNotesService();
    await expect(service.getNote('b')).resolves.toEqual({ id: 'b', title: 'B' });
    await expect(service.getNote('z')).resolves.toBeNull();
  });

  // [field, value given, what update_note receives for it (absent when undefined)]
  const fields: [string, unknown, unknown][] = [
    ...['tags', 'transcript', 'duration', 'color', 'typeLabel', 'folderId'].flatMap((f): [string, unknown, unknown][] => [
      [f, null, undefined],
      [f, undefined, undefined],
      [f, '', ''],
    ]),
    ['duration', 0, 0],
    ['color', '#ff0000', '#ff0000'],
    ...['title', 'content', 'status'].flatMap((f): [string, unknown, unknown][] => [
      [f, null, null],
      [f, undefined, undefined],
      [f, '', ''],
    ]),
    ['favorite', false, false],
    ['archived', null, null],
    ['createdAt', 5, 5],
  ];
  it.each(fields)('updateNote with %s = %j sends %j', async (field, value, sent) => {
    await createNotesService().updateNote('n1', { [field]: value });
    const expected: Record<string, unknown> = { id: 'n1' };
    if (sent !== undefined) expected[field] = sent;
    expect(fake.calls).toEqual([{ command: 'update_note', args: expected }]);
  });
});
