// The counterpart as a head drawn in glyphs: the model is rendered off screen with soft light, then
// each cell of the canvas takes the glyph whose ink matches the brightness there, in the theme's
// text colour. Failures are reported through onFail and nothing is drawn after them.
import { useEffect, useRef, type MutableRefObject } from 'react';
import {
  AmbientLight,
  CanvasTexture,
  CustomBlending,
  DirectionalLight,
  Group,
  LinearMipmapLinearFilter,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  NearestFilter,
  OneFactor,
  OneMinusSrcAlphaFactor,
  OrthographicCamera,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  ShaderMaterial,
  SRGBColorSpace,
  Vector2,
  Vector3,
  WebGLRenderer,
  WebGLRenderTarget,
  type Material,
  type Object3D,
} from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { buildGlyphAtlas } from './glyphAtlas';
import {
  avatarSize,
  avatarState,
  cameraDistance,
  FrameBudget,
  follow,
  frameStep,
  HEAD_CENTRE_Y,
  HEAD_HEIGHT,
  inkOf,
  isSoftwareRenderer,
  poseTarget,
  REST_POSE,
  smoothPose,
  type Pose,
} from './headAvatarMath';

export type HeadFailure = 'webgl' | 'software' | 'model' | 'slow';

export interface HeadAvatarProps {
  state?: string;
  level?: number;
  levelRef?: MutableRefObject<number>;
  anchor?: number;
  active?: boolean;
  dim?: boolean;
  onReady?: () => void;
  onFail?: (reason: HeadFailure) => void;
  modelUrl?: string;
  // Tests and benchmarks draw on the software renderer of a machine without a graphics device.
  allowSoftwareRenderer?: boolean;
  // Benchmarks: the time of each drawn frame, waited for until the device has finished it.
  onFrame?: (ms: number) => void;
  className?: string;
}

export const HEAD_MODEL_URL = '/models/head.glb';
const MOUTH_REST_Y = 0.47;

const VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}`;

const FRAGMENT = /* glsl */ `
uniform sampler2D uScene;
uniform sampler2D uAtlas;
uniform vec2 uCells;
uniform vec3 uColor;
uniform float uInvert;
varying vec2 vUv;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  vec2 cell = floor(vUv * uCells);
  vec2 centre = (cell + 0.5) / uCells;
  vec2 o = 0.22 / uCells;
  vec4 s = (texture2D(uScene, centre + vec2(-o.x, -o.y)) + texture2D(uScene, centre + vec2(o.x, -o.y)) +
            texture2D(uScene, centre + vec2(-o.x, o.y)) + texture2D(uScene, centre + vec2(o.x, o.y))) * 0.25;
  float coverage = s.a;
  if (coverage < 0.3) { gl_FragColor = vec4(0.0); return; }
  float b = luma(s.rgb) / max(coverage, 0.001);
  vec4 blurred = textureLod(uScene, centre, 3.0);
  b += 1.6 * (b - luma(blurred.rgb) / max(blurred.a, 0.001));
  b = clamp(pow(clamp(b, 0.0, 1.0), 0.85) * 1.35, 0.0, 1.0);
  float density = mix(b, 1.0 - b, uInvert);
  density = max(density, (1.0 - smoothstep(0.35, 0.95, coverage)) * 0.85);
  float d = fract(52.9829189 * fract(dot(cell, vec2(0.06711056, 0.00583715))));
  float index = clamp(floor(density * 27.0 + d), 0.0, 27.0);
  vec2 inCell = fract(vUv * uCells);
  float a = texture2D(uAtlas, vec2((index + inCell.x) / 28.0, inCell.y)).a * 0.92;
  gl_FragColor = vec4(uColor * a, a);
}`;

function reducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  } catch {
    return false;
  }
}

interface Parts {
  head: Mesh;
  mouth: Mesh;
  eyes: { mesh: Mesh; rest: Vector3 }[];
}

// The named meshes of the model; null when one is missing or the head has no jaw.
export function modelParts(root: Object3D): Parts | null {
  const byName = new Map<string, Mesh>();
  let head: Mesh | null = null;
  root.traverse((o) => {
    const mesh = o as Mesh;
    if (!mesh.isMesh) return;
    byName.set(mesh.name, mesh);
    if (mesh.morphTargetDictionary && 'jawOpen' in mesh.morphTargetDictionary) head = mesh;
  });
  const eyeL = byName.get('eyeL');
  const eyeR = byName.get('eyeR');
  const mouth = byName.get('mouth');
  if (!head || !eyeL || !eyeR || !mouth) return null;
  return { head, mouth, eyes: [eyeL, eyeR].map((mesh) => ({ mesh, rest: mesh.position.clone() })) };
}

export function HeadAvatar(props: HeadAvatarProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const live = useRef(props);
  live.current = props;
  const activeRef = useRef(props.active ?? true);
  activeRef.current = props.active ?? true;
  const wake = useRef<() => void>(() => {});

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    let failed = false;
    let disposed = false;
    const fail = (reason: HeadFailure) => {
      if (failed || disposed) return;
      failed = true;
      stop();
      live.current.onFail?.(reason);
    };

    let renderer: WebGLRenderer;
    try {
      renderer = new WebGLRenderer({ canvas, alpha: true, antialias: false, premultipliedAlpha: true, powerPreference: 'low-power' });
    } catch {
      queueMicrotask(() => live.current.onFail?.('webgl'));
      return undefined;
    }
    const gl = renderer.getContext();
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const rendererName = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    if (isSoftwareRenderer(rendererName) && !live.current.allowSoftwareRenderer) {
      renderer.dispose();
      renderer.forceContextLoss();
      queueMicrotask(() => live.current.onFail?.('software'));
      return undefined;
    }
    renderer.setClearColor(0x000000, 0);

    const scene = new Scene();
    const camera = new PerspectiveCamera(24, 1, 0.1, 100);
    scene.add(new AmbientLight(0xffffff, 0.35));
    const key = new DirectionalLight(0xffffff, 1.2);
    scene.add(key);
    for (const at of [
      [4, 1.5, 4],
      [3.5, 2.5, -4],
    ] as const) {
      const fill = new DirectionalLight(0xffffff, 0.5);
      fill.position.set(at[0], at[1], at[2]);
      scene.add(fill);
    }
    const group = new Group();
    group.position.set(0, -0.4, 0);
    group.rotation.order = 'YXZ';
    const pivot = new Group();
    pivot.position.set(0.11, 0.4, 0);
    group.add(pivot);
    scene.add(group);

    const atlas = new CanvasTexture(buildGlyphAtlas().canvas);
    atlas.magFilter = NearestFilter;
    atlas.minFilter = NearestFilter;
    atlas.generateMipmaps = false;
    atlas.colorSpace = SRGBColorSpace;
    let target = new WebGLRenderTarget(1, 1, { generateMipmaps: true, minFilter: LinearMipmapLinearFilter });
    const pass = new ShaderMaterial({
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      uniforms: {
        uScene: { value: target.texture },
        uAtlas: { value: atlas },
        uCells: { value: new Vector2(1, 1) },
        uColor: { value: new Vector3(0.07, 0.09, 0.15) },
        uInvert: { value: 1 },
      },
      transparent: true,
      depthTest: false,
      depthWrite: false,
      premultipliedAlpha: true,
      blending: CustomBlending,
      blendSrc: OneFactor,
      blendDst: OneMinusSrcAlphaFactor,
    });
    const quadGeometry = new PlaneGeometry(2, 2);
    const quad = new Mesh(quadGeometry, pass);
    const passScene = new Scene();
    passScene.add(quad);
    const passCamera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);

    let aspect = 1;
    const resize = () => {
      const size = avatarSize(canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio);
      renderer.setPixelRatio(size.pixelRatio);
      renderer.setSize(Math.max(1, canvas.clientWidth), Math.max(1, canvas.clientHeight), false);
      target.dispose();
      target = new WebGLRenderTarget(size.targetW, size.targetH, { generateMipmaps: true, minFilter: LinearMipmapLinearFilter });
      pass.uniforms.uScene!.value = target.texture;
      (pass.uniforms.uCells!.value as Vector2).set(size.cellsX, size.cellsY);
      aspect = size.aspect;
      camera.aspect = aspect;
      camera.position.set(0, HEAD_CENTRE_Y + 0.15, cameraDistance());
      camera.lookAt(0, 2.01, 0);
      camera.updateProjectionMatrix();
    };
    resize();
    const observer = new ResizeObserver(resize);
    observer.observe(canvas);

    let parts: Parts | null = null;
    const loaded: { geometries: Set<{ dispose(): void }>; materials: Material[] } = { geometries: new Set(), materials: [] };
    const black = new MeshBasicMaterial({ color: 0x000000 });
    const white = new MeshLambertMaterial({ color: 0xffffff });
    loaded.materials.push(black, white);

    let pose: Pose = { ...REST_POSE };
    let level = 0;
    let anchor = live.current.anchor ?? 0.5;
    const budget = new FrameBudget();
    let frames = 0;
    let frame = 0;
    const started = performance.now();
    const still = reducedMotion();

    const readInk = () => {
      const ink = inkOf(getComputedStyle(canvas).color);
      (pass.uniforms.uColor!.value as Vector3).set(ink.rgb[0], ink.rgb[1], ink.rgb[2]);
      pass.uniforms.uInvert!.value = ink.invert ? 1 : 0;
      canvas.dataset.invert = ink.invert ? "1" : "0";
    };

    const draw = (now: number) => {
      if (!parts) return;
      const dt = frameStep(now, budget.lastDrawn());
      const p = live.current;
      const t = still ? 3 : (now - started) / 1000;
      level = follow(level, p.levelRef ? p.levelRef.current : (p.level ?? 0), 25, dt);
      anchor = follow(anchor, p.anchor ?? 0.5, 8, dt);
      pose = smoothPose(pose, poseTarget(avatarState(p.state), t, level), dt);
      if (frames % 30 === 0) readInk();
      frames += 1;
      group.rotation.set(pose.pitch, pose.yaw, pose.roll);
      group.position.x = (anchor - 0.5) * (HEAD_HEIGHT / 0.64) * aspect;
      key.position.set(5 * Math.sin(pose.light), 3.5, 5 * Math.cos(pose.light) + 2);
      if (parts.head.morphTargetInfluences) parts.head.morphTargetInfluences[0] = pose.mouth;
      parts.mouth.visible = pose.mouth > 0.06;
      parts.mouth.scale.y = 0.1 + 0.9 * pose.mouth;
      parts.mouth.position.y = MOUTH_REST_Y - 0.13 * pose.mouth;
      for (const eye of parts.eyes) {
        eye.mesh.scale.y = Math.max(0.08, 1 - 0.92 * pose.blink);
        eye.mesh.position.set(eye.rest.x + 0.05 * pose.lookX, eye.rest.y + 0.035 * pose.lookY, eye.rest.z);
      }
      renderer.setRenderTarget(target);
      renderer.clear();
      renderer.render(scene, camera);
      renderer.setRenderTarget(null);
      renderer.clear();
      renderer.render(passScene, passCamera);
    };

    const tick = (now: number) => {
      frame = 0;
      if (failed || disposed || !activeRef.current) return;
      frame = requestAnimationFrame(tick);
      if (document.hidden || !budget.due(now)) return;
      const measure = live.current.onFrame;
      const began = measure ? performance.now() : 0;
      draw(now);
      if (measure) {
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        measure(performance.now() - began);
      }
      if (budget.drawn(now) === 'slow') fail('slow');
    };
    const start = () => {
      if (!frame && parts && !failed && !disposed) frame = requestAnimationFrame(tick);
    };
    function stop() {
      cancelAnimationFrame(frame);
      frame = 0;
    }
    wake.current = start;

    new GLTFLoader()
      .loadAsync(live.current.modelUrl ?? HEAD_MODEL_URL)
      .then((gltf) => {
        if (disposed) return;
        gltf.scene.traverse((o) => {
          const mesh = o as Mesh;
          if (!mesh.isMesh) return;
          loaded.geometries.add(mesh.geometry);
          const old = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
          old.forEach((m) => m.dispose());
          mesh.material = mesh.name === 'mouth' || mesh.name === 'eyeL' || mesh.name === 'eyeR' ? black : white;
        });
        parts = modelParts(gltf.scene);
        if (!parts) return fail('model');
        pivot.add(gltf.scene);
        live.current.onReady?.();
        start();
      })
      .catch(() => fail('model'));

    return () => {
      disposed = true;
      stop();
      observer.disconnect();
      target.dispose();
      atlas.dispose();
      pass.dispose();
      quadGeometry.dispose();
      for (const g of loaded.geometries) g.dispose();
      for (const m of loaded.materials) m.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
      wake.current = () => {};
    };
  }, []);

  useEffect(() => {
    if (props.active ?? true) wake.current();
  }, [props.active]);

  return (
    <canvas
      ref={canvasRef}
      className={`practice-head${props.dim ? ' practice-head-dim' : ''}${props.className ? ` ${props.className}` : ''}`}
      data-avatar="head"
      aria-hidden
    />
  );
}

export default HeadAvatar;
