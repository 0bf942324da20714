// The head model script's exports, for the build configuration and the tests.
export const HEAD_FRAMING: { centreY: number; height: number; mouth: [number, number, number] };
export function buildHeadModel(): Promise<Uint8Array>;
export function faceDepthAt(y: number): number;
