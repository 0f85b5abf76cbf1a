#include "lesson/Lesson.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sim {

namespace {

// Names the simulated students take, in turn: Chinese and Latin mixed so that every
// path that converts or shows a name meets both.
const char* const kStudentNames[] = {
    "张伟", "Alice Martin", "李娜", "Bob", "王芳", "Chloé Dubois", "刘洋", "David Kim",
    "陈静", "Emma", "杨磊", "Farid",
};

std::vector<Question> DefaultQuestions()
{
    std::vector<Question> questions;
    // 1: single choice, one key.
    questions.push_back({"hw001", 1, "下列哪个数是质数？",
                         {{"4", false}, {"6", false}, {"7", true}, {"9", false}}});
    // 2: multiple choice, two keys (the page shows them as "AC").
    questions.push_back({"hw002", 2, "Which of these are primary colours of light?",
                         {{"Red", true}, {"Yellow", false}, {"Green", true}, {"Brown", false}}});
    // 3: true or false; the options carry no text, the key marks the right one.
    questions.push_back({"hw003", 3, "地球绕太阳一周大约需要三百六十五天。",
                         {{"", true}, {"", false}}});
    // 4: fill in the blank; the key options are the accepted answers. The topic is
    // longer than 20 characters so that the page splits it over several lines.
    questions.push_back({"hw004", 4, "中华人民共和国的首都是哪一座城市？请在横线上填写城市的名称：____。",
                         {{"北京", true}}});
    // A second single-choice question with a Latin topic.
    questions.push_back({"hw005", 1, "2 + 3 = ?",
                         {{"4", false}, {"5", true}, {"6", false}}});
    return questions;
}

} // namespace

Lesson Lesson::Default(int studentCount)
{
    Lesson lesson;
    const int available = static_cast<int>(std::size(kStudentNames));
    for (int i = 0; i < studentCount; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%02d", i + 1);
        std::string name = kStudentNames[i % available];
        if (i >= available) { // appended piece by piece: GCC 12 warns falsely on " " + string at -O2
            name += ' ';
            name += std::to_string(i / available + 1);
        }
        lesson.students.push_back({id, name, 2});
    }
    lesson.questions = DefaultQuestions();
    return lesson;
}

Lesson::Lesson(const Lesson& other)
{
    *this = other;
}

Lesson& Lesson::operator=(const Lesson& other)
{
    if (this == &other)
        return *this;
    std::scoped_lock lock(m_lock, other.m_lock);
    teacherId = other.teacherId;
    teacherName = other.teacherName;
    liveId = other.liveId;
    students = other.students;
    questions = other.questions;
    m_joined = other.m_joined;
    m_rollCalls = other.m_rollCalls;
    m_homework = other.m_homework;
    m_assigned = other.m_assigned;
    return *this;
}

void Lesson::Join(const std::string& id)
{
    std::lock_guard lock(m_lock);
    if (std::find(m_joined.begin(), m_joined.end(), id) == m_joined.end())
        m_joined.push_back(id);
}

void Lesson::Leave(const std::string& id)
{
    std::lock_guard lock(m_lock);
    m_joined.erase(std::remove(m_joined.begin(), m_joined.end(), id), m_joined.end());
}

std::vector<std::string> Lesson::Joined() const
{
    std::lock_guard lock(m_lock);
    return m_joined;
}

std::string Lesson::JoinedAt(size_t k) const
{
    std::lock_guard lock(m_lock);
    return m_joined.empty() ? std::string() : m_joined[k % m_joined.size()];
}

bool Lesson::IsJoined(const std::string& id) const
{
    std::lock_guard lock(m_lock);
    return std::find(m_joined.begin(), m_joined.end(), id) != m_joined.end();
}

void Lesson::StartRollCall(int namedId, int expected)
{
    (void)expected; // the console computes "expected" itself from its member count
    std::lock_guard lock(m_lock);
    m_rollCalls[namedId] = 0;
}

void Lesson::AnswerRollCall(int namedId)
{
    std::lock_guard lock(m_lock);
    auto it = m_rollCalls.find(namedId);
    if (it != m_rollCalls.end())
        ++it->second;
}

int Lesson::RollCallAnswers(int namedId) const
{
    std::lock_guard lock(m_lock);
    auto it = m_rollCalls.find(namedId);
    return it == m_rollCalls.end() ? 0 : it->second;
}

bool Lesson::HasRollCall(int namedId) const
{
    std::lock_guard lock(m_lock);
    return m_rollCalls.count(namedId) != 0;
}

void Lesson::Assign(const std::string& homeworkId)
{
    std::lock_guard lock(m_lock);
    m_assigned.insert(homeworkId);
    m_homework.try_emplace(homeworkId);
}

bool Lesson::IsAssigned(const std::string& homeworkId) const
{
    std::lock_guard lock(m_lock);
    return m_assigned.count(homeworkId) != 0;
}

void Lesson::Answer(const std::string& homeworkId, bool right)
{
    std::lock_guard lock(m_lock);
    Stats& stats = m_homework[homeworkId];
    ++stats.answered;
    if (right)
        ++stats.right;
    else
        ++stats.wrong;
}

Stats Lesson::StatsOf(const std::string& homeworkId) const
{
    std::lock_guard lock(m_lock);
    auto it = m_homework.find(homeworkId);
    return it == m_homework.end() ? Stats{} : it->second;
}

const Student* Lesson::FindStudent(const std::string& id) const
{
    // students is set up before the peers start and not changed afterwards.
    for (const Student& student : students)
        if (student.id == id)
            return &student;
    return nullptr;
}

const Question* Lesson::FindQuestion(const std::string& id) const
{
    for (const Question& question : questions)
        if (question.id == id)
            return &question;
    return nullptr;
}

} // namespace sim
