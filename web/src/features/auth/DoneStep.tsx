import { Check } from 'lucide-react';
import { motion } from 'motion/react';
import { StepTitle } from './parts';

export function DoneStep() {
  return (
    <div className="flex flex-col items-center py-6">
      <motion.span
        initial={{ scale: 0.4, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        transition={{ type: 'spring', stiffness: 380, damping: 18 }}
        className="flex size-20 items-center justify-center rounded-full bg-accent-gradient text-accent-fg shadow-[0_10px_30px_-10px_var(--accent-from)]"
      >
        <Check aria-hidden className="size-10" strokeWidth={3} />
      </motion.span>
      <div className="mt-6">
        <StepTitle title="Всё готово!" line="Открываем ваши чаты…" />
      </div>
    </div>
  );
}
