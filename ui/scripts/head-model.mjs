// The practice interviewer's head, made here rather than scanned: a stylised bust built from a
// deformed sphere (brow, nose, cheeks, jaw), two eyes and a mouth, written as glTF binary. The head
// carries one morph target, "jawOpen". The framing the avatar uses (centre height 1.86, height 4.22,
// the mouth at rest at (-0.11, 0.47, 2.324)) holds for this model.
import { Document, NodeIO } from '@gltf-transform/core';

export const HEAD_FRAMING = { centreY: 1.86, height: 4.22, mouth: [-0.11, 0.47, 2.324] };

const CX = -0.11;
const gauss = (v, centre, width) => Math.exp(-(((v - centre) / width) ** 2));
const smooth = (e0, e1, v) => {
  const t = Math.min(1, Math.max(0, (v - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

// A point of the head's surface for the unit-sphere direction (x, y, z).
function headPoint(x, y, z) {
  // The skull: an egg, wider at the top, on a neck that narrows below the jaw. Its span, with the
  // neck's drop at the base, is the framing's: 4.22 high around 1.86, from -0.25 to 3.97.
  let px = x * (1.32 + 0.12 * y);
  let py = 1.835 + y * 2.135;
  let pz = 0.35 + z * 1.5;
  // The lower face comes forward to meet the mouth, and the jaw narrows towards the chin.
  const front = smooth(0.1, 0.9, z);
  const lower = smooth(0.2, -0.6, y);
  pz += front * (0.5 + 0.42 * lower);
  px *= 1 - 0.32 * lower;
  // Neck: the bottom of the sphere pulled in and down to the bust's base.
  const neck = smooth(-0.55, -0.95, y);
  px *= 1 - 0.45 * neck;
  pz = pz * (1 - 0.5 * neck) + 0.1 * neck;
  py += 0.05 * neck;
  // Features on the face: brow ridge, eye sockets, nose, cheeks, lips, chin.
  const onFace = front * gauss(px, 0, 0.9);
  pz += 0.12 * onFace * gauss(py, 1.58, 0.12);
  pz -= 0.14 * front * gauss(py, 1.34, 0.14) * (gauss(px, 0.44, 0.2) + gauss(px, -0.44, 0.2));
  pz += 0.3 * front * gauss(py, 0.95, 0.28) * gauss(px, 0, 0.13);
  pz += 0.1 * front * gauss(py, 0.95, 0.3) * (gauss(px, 0.62, 0.25) + gauss(px, -0.62, 0.25));
  pz += 0.09 * onFace * gauss(py, 0.47, 0.1) * gauss(px, 0, 0.35);
  pz += 0.08 * onFace * gauss(py, 0.12, 0.12) * gauss(px, 0, 0.3);
  return [px + CX, py, pz];
}

// A latitude-longitude grid mapped through `shape`; vertices, normals and triangle indices.
function gridMesh(shape, rows, columns) {
  const positions = [];
  for (let r = 0; r <= rows; r += 1) {
    const phi = (r / rows) * Math.PI;
    for (let c = 0; c <= columns; c += 1) {
      const theta = (c / columns) * Math.PI * 2;
      positions.push(shape(Math.sin(phi) * Math.sin(theta), Math.cos(phi), Math.sin(phi) * Math.cos(theta)));
    }
  }
  const indices = [];
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < columns; c += 1) {
      const a = r * (columns + 1) + c;
      const b = a + columns + 1;
      if (r > 0) indices.push(a, b, a + 1);
      if (r < rows - 1) indices.push(a + 1, b, b + 1);
    }
  }
  return { positions, indices, normals: vertexNormals(positions, indices) };
}

function vertexNormals(positions, indices) {
  const normals = positions.map(() => [0, 0, 0]);
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [indices[i], indices[i + 1], indices[i + 2]].map((k) => positions[k]);
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    for (const k of [indices[i], indices[i + 1], indices[i + 2]]) for (let j = 0; j < 3; j += 1) normals[k][j] += n[j];
  }
  return normals.map((n) => {
    const l = Math.hypot(n[0], n[1], n[2]) || 1;
    return [n[0] / l, n[1] / l, n[2] / l];
  });
}

// The jaw drops and swings back a little below the mouth line, most at the chin.
function jawOffset([px, py, pz]) {
  const below = smooth(0.56, 0.05, py) * smooth(-0.3, 0.1, py + 0.3);
  const front = smooth(0.6, 1.6, pz);
  const w = below * front * gauss(px - CX, 0, 0.8);
  return [0, -0.32 * w, -0.08 * w];
}

const flat = (list) => new Float32Array(list.flat());

export function buildHeadModel() {
  const doc = new Document();
  const buffer = doc.createBuffer();
  const scene = doc.createScene('head');
  const accessor = (type, array) => doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);

  const addMesh = (name, mesh, translation, target) => {
    const prim = doc
      .createPrimitive()
      .setAttribute('POSITION', accessor('VEC3', flat(mesh.positions)))
      .setAttribute('NORMAL', accessor('VEC3', flat(mesh.normals)))
      .setIndices(accessor('SCALAR', new Uint16Array(mesh.indices)));
    const m = doc.createMesh(name).addPrimitive(prim);
    if (target) {
      prim.addTarget(doc.createPrimitiveTarget(target.name).setAttribute('POSITION', accessor('VEC3', flat(target.offsets))));
      m.setWeights([0]).setExtras({ targetNames: [target.name] });
    }
    const node = doc.createNode(name).setMesh(m).setTranslation(translation);
    scene.addChild(node);
  };

  const head = gridMesh(headPoint, 56, 72);
  addMesh('head', head, [0, 0, 0], { name: 'jawOpen', offsets: head.positions.map(jawOffset) });
  const ball = (rx, ry, rz) => gridMesh((x, y, z) => [x * rx, y * ry, z * rz], 12, 16);
  for (const [name, side] of [
    ['eyeL', -1],
    ['eyeR', 1],
  ]) {
    const ex = CX + side * 0.44;
    addMesh(name, ball(0.16, 0.11, 0.06), [ex, 1.36, faceDepthAt(1.36) - 0.16], null);
  }
  addMesh('mouth', ball(0.34, 0.1, 0.05), HEAD_FRAMING.mouth, null);
  return new NodeIO().writeBinary(doc);
}

// The surface's depth straight ahead at a height, for checking the model against its framing.
export function faceDepthAt(y) {
  let best = null;
  for (let r = 0; r <= 400; r += 1) {
    const phi = (r / 400) * Math.PI;
    const p = headPoint(0, Math.cos(phi), Math.sin(phi));
    if (best === null || Math.abs(p[1] - y) < Math.abs(best[1] - y)) best = p;
  }
  return best[2];
}
