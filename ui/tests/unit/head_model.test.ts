// The generated head model against the framing the avatar's camera is set for: the head's height
// and centre, the named meshes, the jaw morph, and the mouth resting on the face.
import { getBounds, NodeIO } from '@gltf-transform/core';
import { describe, expect, it } from 'vitest';
import { HEAD_CENTRE_Y, HEAD_HEIGHT } from '../../src/components/practice/headAvatarMath';
import { buildHeadModel, faceDepthAt, HEAD_FRAMING } from '../../scripts/head-model.mjs';

async function model() {
  return new NodeIO().readBinary(await buildHeadModel());
}

describe('the head model', () => {
  it('fills the framing height around the framing centre', async () => {
    const doc = await model();
    const head = doc.getRoot().listNodes().find((n) => n.getName() === 'head')!;
    const { min, max } = getBounds(head);
    expect(HEAD_FRAMING.height).toBe(HEAD_HEIGHT);
    expect(HEAD_FRAMING.centreY).toBe(HEAD_CENTRE_Y);
    expect(max[1] - min[1]).toBeCloseTo(HEAD_HEIGHT, 2);
    expect((max[1] + min[1]) / 2).toBeCloseTo(HEAD_CENTRE_Y, 2);
  });

  it('has the named meshes, the jaw morph, and the mouth on the face', async () => {
    const doc = await model();
    const names = doc.getRoot().listMeshes().map((m) => m.getName());
    expect(names.sort()).toEqual(['eyeL', 'eyeR', 'head', 'mouth']);
    const head = doc.getRoot().listMeshes().find((m) => m.getName() === 'head')!;
    expect(head.getExtras()).toEqual({ targetNames: ['jawOpen'] });
    expect(head.listPrimitives()[0]!.listTargets()).toHaveLength(1);
    const mouth = doc.getRoot().listNodes().find((n) => n.getName() === 'mouth')!;
    expect(mouth.getTranslation()).toEqual(HEAD_FRAMING.mouth);
    // The mouth's front sits within a few hundredths of the lips.
    expect(Math.abs(HEAD_FRAMING.mouth[2] - faceDepthAt(HEAD_FRAMING.mouth[1]))).toBeLessThan(0.05);
  });
});
