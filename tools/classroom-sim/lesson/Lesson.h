#pragma once
// The lesson the simulated peers share: who takes part, which homework questions exist,
// and what the students answered. The course server (joins, roll calls, assignments)
// writes it; the course web service (20001-20005) reads it. Thread-safe.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct Student {
    std::string id;   // e.g. "s01"
    std::string name; // UTF-8, Chinese or Latin
    int identity = 2; // what 20001 answers as Identity
};

struct Option {
    std::string text; // UTF-8; may be empty (true-or-false questions)
    bool isKey = false;
};

struct Question {
    std::string id;    // HomeWorkID
    int type = 1;      // 1..4 as the homework page knows them
    std::string topic; // UTF-8
    std::vector<Option> options;
};

struct Stats {
    int answered = 0;
    int right = 0;
    int wrong = 0;
};

class Lesson
{
public:
    // A small lesson with Chinese and Latin names and questions of every type.
    static Lesson Default(int studentCount = 6);

    std::string teacherId = "t001";
    std::string teacherName = "王老师"; // UTF-8; 20001 answers it with Identity 1
    std::string liveId = "L20261218";
    std::vector<Student> students;
    std::vector<Question> questions;

    // Shared state, all under m_lock.
    void Join(const std::string& id);
    void Leave(const std::string& id);
    std::vector<std::string> Joined() const;
    // The k-th (modulo their number) of the students who are in; empty when nobody is.
    std::string JoinedAt(size_t k) const;
    bool IsJoined(const std::string& id) const;
    // A roll call started by the console (NamedID); students answer over time.
    void StartRollCall(int namedId, int expected);
    void AnswerRollCall(int namedId);
    int RollCallAnswers(int namedId) const;
    bool HasRollCall(int namedId) const;
    // Homework assigned by the console; answers come in from the students.
    void Assign(const std::string& homeworkId);
    bool IsAssigned(const std::string& homeworkId) const;
    void Answer(const std::string& homeworkId, bool right);
    Stats StatsOf(const std::string& homeworkId) const;
    const Student* FindStudent(const std::string& id) const;
    const Question* FindQuestion(const std::string& id) const;

    Lesson() = default;
    Lesson(const Lesson& other);
    Lesson& operator=(const Lesson& other);

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_joined;
    std::map<int, int> m_rollCalls; // NamedID -> answers
    std::map<std::string, Stats> m_homework;
    std::set<std::string> m_assigned;
};

} // namespace sim
