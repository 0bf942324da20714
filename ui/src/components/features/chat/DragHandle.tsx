// The grip of a docked window's top bar: pressing it (or anywhere in the bar outside its buttons)
// starts the docking drag.
export function DragHandle({ label }: { label: string }) {
  return (
    <span className="drag-handle" data-tooltip={label} aria-hidden="true">
      ⠿
    </span>
  );
}
